/*
 * Exercises the permission check, the origin check, the filter texts and the argument readers as
 * plain function calls, without a window or an event loop. The permission cases form a table of
 * calls with their expected answers, while the reader tests parse literal JSON, so a key left out
 * there is really absent. The tests share no state and build their own input.
 */
#include "service_rules.hpp"

#include <gtest/gtest.h>

namespace velmar::qtshell {
namespace {

TEST(ServiceRules, OnlyTheGrantedPairsFromTheMainWindowOfTheAppArePassed) {
  struct Case {
    std::string_view window;
    bool app_origin;
    std::string_view service, op;
    bool allowed;
  };
  // Apart from the row with empty names, each refused row differs from a granted one in a single
  // field, so a failure points at the one comparison that let it through.
  const Case cases[] = {
      {"main", true, "app", "version", true},
      {"main", true, "window", "guard_close", true},
      {"main", true, "window", "destroy", true},
      {"main", true, "dialog", "open", true},
      {"main", true, "dialog", "save", true},
      {"main", true, "dialog", "message", true},
      {"main", true, "dialog", "ask", true},
      {"main", true, "opener", "open_url", true},
      {"main", true, "opener", "reveal", true},
      // Opening files and folders is the native side's, never the page's.
      {"main", true, "opener", "open_path", false},
      {"main", true, "window", "close", false},
      {"main", true, "Dialog", "open", false},
      {"main", true, "dialog", "open ", false},
      {"main", true, "", "", false},
      {"main", false, "app", "version", false},
      {"other", true, "app", "version", false},
  };
  for (const auto& c : cases) {
    auto result = check_service_call(c.window, c.app_origin, c.service, c.op);
    EXPECT_EQ(result.has_value(), c.allowed) << c.window << " " << c.service << "." << c.op;
    if (!result) {
      // Both refusal texts contain these words, so this holds whether the pair or the page was
      // refused.
      EXPECT_NE(result.error().find("not allowed"), std::string::npos);
    }
  }
}

TEST(ServiceRules, TheAppOriginIsTheSchemeAndHostWithoutAPort) {
  EXPECT_TRUE(is_app_origin("velmar", "app", -1));
  EXPECT_FALSE(is_app_origin("velmar", "app", 8080));
  EXPECT_FALSE(is_app_origin("velmar", "evil", -1));
  EXPECT_FALSE(is_app_origin("https", "app", -1));
  EXPECT_FALSE(is_app_origin("file", "", -1));
  // No case folding takes place, so an upper-case scheme counts as a different origin.
  EXPECT_FALSE(is_app_origin("VELMAR", "app", -1));
}

TEST(ServiceRules, FiltersMatchUpperCaseNamesToo) {
  EXPECT_EQ(name_filter({"SysEx", {"syx"}}), "SysEx (*.syx *.SYX)");
  EXPECT_EQ(name_filter({"Sheets", {"pdf", "csv"}}), "Sheets (*.pdf *.PDF *.csv *.CSV)");
  // "SYX" is already upper case, so its two patterns coincide and only one is left.
  EXPECT_EQ(name_filter({"Loud", {"SYX"}}), "Loud (*.SYX)");
  EXPECT_EQ(name_filter({"All", {}}), "All (*)");
  EXPECT_EQ(name_filter({"All", {"*"}}), "All (*)");
}

TEST(ServiceRules, TheDefaultSuffixIsTheFirstFiltersFirstExtension) {
  EXPECT_EQ(default_suffix({{"PDF", {"pdf", "PDF"}}, {"CSV", {"csv"}}}), "pdf");
  EXPECT_EQ(default_suffix({}), std::nullopt);
  // The first filter has no extensions, and "syx" from the second one is not used in its place.
  EXPECT_EQ(default_suffix({{"All", {}}, {"SysEx", {"syx"}}}), std::nullopt);
  EXPECT_EQ(default_suffix({{"All", {"*"}}}), std::nullopt);
}

TEST(ServiceRules, FileDialogArgumentsRead) {
  auto request = read_file_dialog_request(Json::parse(
      R"({"title":"Open","multiple":true,"defaultPath":"/b","filters":[{"name":"SysEx","extensions":["syx"]}]})"));
  ASSERT_TRUE(request) << request.error();
  EXPECT_EQ(request->title, "Open");
  EXPECT_TRUE(request->multiple);
  EXPECT_FALSE(request->directory);
  EXPECT_EQ(request->default_path, "/b");
  // Stops the test on a wrong size, because the next line indexes the first element.
  ASSERT_EQ(request->filters.size(), 1u);
  EXPECT_EQ(request->filters[0].extensions, std::vector<std::string>{"syx"});

  // An empty object is a valid request, because all keys of a file dialog are optional.
  auto empty = read_file_dialog_request(Json::object());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->title, std::nullopt);
  EXPECT_TRUE(empty->filters.empty());

  // Each document holds one fault: a flag given as text, filters given as an object, a filter
  // without extensions, a number as an extension, and a number as the title.
  for (const char* bad : {R"({"directory":"yes"})", R"({"filters":{"name":"x"}})",
                          R"({"filters":[{"name":"x"}]})", R"({"filters":[{"name":"x","extensions":[1]}]})",
                          R"({"title":3})"}) {
    EXPECT_FALSE(read_file_dialog_request(Json::parse(bad))) << bad;
  }
}

TEST(ServiceRules, QuestionsNeedTheirTextAndBothLabels) {
  auto ask = read_ask_request(Json::parse(
      R"({"message":"Discard?","kind":"warning","okLabel":"Discard","cancelLabel":"Keep them"})"));
  ASSERT_TRUE(ask) << ask.error();
  EXPECT_EQ(ask->text.message, "Discard?");
  EXPECT_EQ(ask->text.kind, MessageKind::Warning);
  EXPECT_EQ(ask->ok_label, "Discard");
  EXPECT_EQ(ask->cancel_label, "Keep them");

  EXPECT_EQ(read_message_request(Json::parse(R"({"message":"m"})"))->kind, MessageKind::Info);
  EXPECT_EQ(read_message_request(Json::parse(R"({"message":"m","kind":"error"})"))->kind,
            MessageKind::Error);
  // An unknown kind is an error; only an absent or null one falls back to Info.
  EXPECT_FALSE(read_message_request(Json::parse(R"({"message":"m","kind":"fatal"})")));
  EXPECT_FALSE(read_message_request(Json::parse(R"({"title":"t"})")));
  // The message and the OK label are there, so it is the missing cancelLabel that fails the
  // question.
  EXPECT_FALSE(read_ask_request(Json::parse(R"({"message":"m","okLabel":"OK"})")));
  EXPECT_FALSE(read_url(Json::parse(R"({"url":7})")));
  EXPECT_EQ(read_path(Json::parse(R"({"path":"/a b"})")).value(), "/a b");
}

}  // namespace
}  // namespace velmar::qtshell
