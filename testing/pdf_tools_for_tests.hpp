#pragma once
// Test helpers: run the Debian PDF tools (qpdf, pdfinfo, pdftotext) on a produced file.

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace velmar::sheet::testing {

inline std::optional<std::filesystem::path> find_on_path(std::string_view tool) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const auto dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    if (dir.empty()) continue;
    std::filesystem::path candidate = std::filesystem::path(dir) / tool;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

struct ToolRun {
  int status = -1;  // the exit code, -1 when the tool did not run to its end
  std::string output;  // stdout and stderr
};

// Runs `tool` with the arguments (each wrapped in single quotes; none may hold one).
inline ToolRun run_tool(std::string_view tool, std::initializer_list<std::string> args) {
  ToolRun run;
  const auto exe = find_on_path(tool);
  if (!exe) {
    ADD_FAILURE() << tool << " is not on PATH; install qpdf and poppler-utils (scripts/deps.sh)";
    return run;
  }
  std::string cmd = "'" + exe->string() + "'";
  for (const auto& a : args) {
    if (a.find('\'') != std::string::npos) {
      ADD_FAILURE() << "argument holds a quote: " << a;
      return run;
    }
    cmd += " '" + a + "'";
  }
  cmd += " 2>&1";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start " << cmd;
    return run;
  }
  char buf[4096];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
  const int st = ::pclose(pipe);
  if (st != -1 && WIFEXITED(st)) run.status = WEXITSTATUS(st);
  return run;
}

// qpdf --check must accept the file without warnings.
inline void expect_valid_pdf(const std::filesystem::path& file) {
  const auto r = run_tool("qpdf", {"--check", file.string()});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("No syntax or stream encoding errors found"), std::string::npos)
      << r.output;
}

inline int page_count(const std::filesystem::path& file) {
  const auto r = run_tool("pdfinfo", {file.string()});
  EXPECT_EQ(r.status, 0) << r.output;
  const auto at = r.output.find("Pages:");
  if (at == std::string::npos) {
    ADD_FAILURE() << "pdfinfo printed no page count: " << r.output;
    return -1;
  }
  return std::atoi(r.output.c_str() + at + 6);
}

// The info line of pdfinfo, such as "Title:" (UTF-8, the tool's default encoding).
inline std::string info_field(const std::filesystem::path& file, std::string_view key) {
  const auto r = run_tool("pdfinfo", {"-enc", "UTF-8", file.string()});
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string label = std::string(key) + ":";
  const auto at = r.output.find(label);
  if (at == std::string::npos) return {};
  auto start = r.output.find_first_not_of(' ', at + label.size());
  const auto end = r.output.find('\n', at);
  return r.output.substr(start, end - start);
}

// The text of page `page` (1-based), or of all pages when 0, in UTF-8 reading order.
inline std::string page_text(const std::filesystem::path& file, int page = 0) {
  ToolRun r;
  if (page > 0) {
    const auto p = std::to_string(page);
    r = run_tool("pdftotext",
                 {"-enc", "UTF-8", "-f", p, "-l", p, file.string(), "-"});
  } else {
    r = run_tool("pdftotext", {"-enc", "UTF-8", file.string(), "-"});
  }
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

}  // namespace velmar::sheet::testing
