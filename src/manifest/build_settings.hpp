#pragma once
// Inputs of the build and packaging tools, compiled in with the rest of the
// configuration. At run time only the front-end source kind and the
// development server address are read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace manifest {

// An absolute http(s) address split into the parts the program reads.
struct DevServerUrl {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
  std::string to_string() const;  // "http://localhost:1420/"
};

struct FrontendDist {
  enum class Kind { Url, Directory, Files };
  Kind kind = Kind::Directory;
  std::vector<std::string> values;  // the address, the folder, or the files
};

struct BuildSettings {
  std::vector<std::string> additional_watch_folders;
  std::optional<DevServerUrl> dev_url;
  std::optional<std::vector<std::string>> features;
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<FrontendDist> frontend_dist;
  bool remove_unused_commands = false;
  bool keep_default_features = true;
};

enum class PackageKind { Deb, Rpm, AppImage };

struct LinuxBundleSettings {
  std::map<std::string, std::string> deb_files;       // extra files of the Debian package
  std::map<std::string, std::string> appimage_files;  // extra files of the AppImage
  bool appimage_bundle_media_framework = false;
};

struct BundleSettings {
  bool active = true;
  bool create_updater_artifacts = false;
  bool use_local_tools_dir = false;
  std::vector<PackageKind> targets;  // empty: every kind the packager knows
  std::vector<std::string> icon;
  std::optional<std::vector<std::string>> resources;
  std::optional<std::string> copyright, category, license, license_file, short_description,
      long_description, homepage, publisher;
  std::optional<std::vector<std::string>> external_bin;
  LinuxBundleSettings linux_bundle;
  std::optional<std::uint32_t> android_version_code;
  std::uint32_t android_min_sdk_version = 24;
  bool android_auto_increment_version_code = false;
};

BuildSettings configured_build_settings();
BundleSettings configured_bundle_settings();

}  // namespace manifest
