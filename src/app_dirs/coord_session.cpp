/*
 * Finds the call's configuration directory first, then the coordinator session that belongs to it.
 */
#include "app_dirs/coord_session.hpp"

#include "app_dirs/app_dirs.hpp"

namespace app_dirs {

core::Result<coordinator::BaseAndToken> coord_session(const dispatch::Call& call) {
  auto dir = QTRY(config_dir(call));
  return coordinator::coord_session(dir);
}

}  // namespace app_dirs
