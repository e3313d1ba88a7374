// The popup menu's items as the page sends them, and the GTK menu built from
// them (under the test display).
#include "builtins/menu_popup.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace {

using builtins::PopupItem;

// A refused list is recorded as a failure and comes back empty, so the caller's own comparison
// still runs instead of dereferencing an error.
std::vector<PopupItem> read(const std::string& json) {
  auto node = core::json::parse(json);
  EXPECT_TRUE(node) << json;
  auto items = builtins::read_popup_items(*node);
  EXPECT_TRUE(items) << (items ? "" : items.error());
  return items ? *items : std::vector<PopupItem>{};
}

TEST(PopupItems, ReadsChecksSeparatorsAndSubmenus) {
  auto items = read(R"j([
    {"id":"0","text":"Desktop","checked":true},
    {"separator":true},
    {"text":"Safari (2)","items":[{"id":"4","text":"Docs"},{"id":"7","text":"Mail","checked":false}]}
  ])j");
  // The fields run id, text, checked, separator, nested items. A separator and an item that opens
  // a submenu carry an empty id, and "checked":false reads the same as leaving `checked` out.
  const std::vector<PopupItem> want{
      {"0", "Desktop", true, false, {}},
      {"", "", false, true, {}},
      {"",
       "Safari (2)",
       false,
       false,
       {{"4", "Docs", false, false, {}}, {"7", "Mail", false, false, {}}}},
  };
  EXPECT_EQ(items, want);
}

TEST(PopupItems, RefusesWhatNoMenuShouldHold) {
  // One character past the limit, the shortest text that must be refused.
  const std::string long_text(builtins::kPopupMaxText + 1, 'x');
  std::string many = "[";
  // `<=` makes the list one item longer than the limit: with a limit of 512 the loop runs from 0
  // to 512 and writes 513 items.
  for (std::size_t i = 0; i <= builtins::kPopupMaxItems; ++i)
    many += std::string(i ? "," : "") + R"({"id":"i","text":"t"})";
  many += "]";
  struct Case {
    std::string json;
    std::string error;
  };
  // In the nesting case the top list counts as the first level: items 1, 2 and 3 fill the allowed
  // three, and item 4 would sit in a fourth.
  for (
      const Case& c : std::vector<Case>{
          {R"({"id":"a","text":"A"})", "items: expected an array"},
          {R"([{"text":"No id"}])", "missing field `id`"},
          {R"([{"id":"","text":"Empty id"}])", "id: an item needs a non-empty id"},
          {R"([{"id":"a"}])", "missing field `text`"},
          {R"([{"id":"a","text":"A","checked":"yes"}])", "invalid type"},
          {R"([{"id":"a","text":")" + long_text + R"("}])", "text is longer than"},
          {many, "more than 512 menu items"},
          {R"([{"text":"1","items":[{"text":"2","items":[{"text":"3","items":[{"id":"a","text":"4"}]}]}]}])",
           "submenus nest deeper than 3 levels"},
          {R"([7])", "expected struct PopupItem"},
      }) {
    auto node = core::json::parse(c.json);
    // The oversized cases run to hundreds of characters or more, so just the start is printed.
    ASSERT_TRUE(node) << c.json.substr(0, 80);
    auto items = builtins::read_popup_items(*node);
    ASSERT_FALSE(items) << c.json.substr(0, 80);
    EXPECT_NE(items.error().find(c.error), std::string::npos) << items.error();
  }
}

class PopupMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    // gtk_init_check reports a missing display by its return value, where gtk_init would end the
    // process. Skipping in SetUp keeps the test body from running.
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
  }
  // `data` must be the address of a string vector that outlives the menu, because the menu calls
  // back with it on each choice.
  static void record(const std::string& id, void* data) {
    static_cast<std::vector<std::string>*>(data)->push_back(id);
  }
  // GTK allocates the list but keeps the widgets, so only the list is freed and the returned
  // pointers hold no references.
  static std::vector<GtkWidget*> children(GtkWidget* shell) {
    std::vector<GtkWidget*> out;
    GList* list = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = list; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(list);
    return out;
  }
};

TEST_F(PopupMenu, ChecksAreSetSilentlyAndOnlyActivationChooses) {
  std::vector<std::string> chosen;
  auto items = read(R"j([
    {"id":"0","text":"Desktop","checked":true},
    {"separator":true},
    {"text":"Safari (2)","items":[{"id":"4","text":"Docs_and_more"},{"id":"7","text":"Mail"}]
}
  ])j");
  GtkWidget* menu = builtins::build_popup_menu(items, record, &chosen);
  // Takes a reference for the test, matched by the unref at the end, so the menu stays alive while
  // its children are inspected.
  g_object_ref_sink(menu);
  // GTK activates a check item when its state is set from code, so a callback connected before
  // that would record "0" here.
  EXPECT_TRUE(chosen.empty()) << "building the menu chose " << chosen.front();

  auto top = children(menu);
  ASSERT_EQ(top.size(), 3u);
  ASSERT_TRUE(GTK_IS_CHECK_MENU_ITEM(top[0]));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(top[0])));
  EXPECT_TRUE(GTK_IS_SEPARATOR_MENU_ITEM(top[1]));
  GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top[2]));
  ASSERT_NE(sub, nullptr);
  auto inner = children(sub);
  ASSERT_EQ(inner.size(), 2u);
  // The page's text is shown as it is: an underscore is no mnemonic.
  EXPECT_STREQ(gtk_menu_item_get_label(GTK_MENU_ITEM(inner[0])), "Docs_and_more");
  EXPECT_FALSE(gtk_menu_item_get_use_underline(GTK_MENU_ITEM(inner[0])));

  gtk_menu_item_activate(GTK_MENU_ITEM(inner[1]));
  gtk_menu_item_activate(GTK_MENU_ITEM(top[2]));  // a submenu's own item chooses nothing
  EXPECT_EQ(chosen, (std::vector<std::string>{"7"}));
  gtk_widget_destroy(menu);
  g_object_unref(menu);
}

}  // namespace
