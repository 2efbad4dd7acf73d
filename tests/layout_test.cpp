// How the folders include each other: the table in docs/layout.md, read here
// and applied to every C++ and assembly file of the tree. Each row names a
// folder and the folders its files may include besides their own; a file is
// held to the row of the nearest folder above it that has one. The rows run from
// the ground up, so a row may name only rows above it: includes run one way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Row {
  std::string Folder;                   // "display/": with its slash, from the source folder
  std::vector<std::string> MayInclude;  // folders (with a slash) and names of no file of the tree
  bool Anything = false;                // `*`: the row is not held to anything
};

struct Table {
  std::vector<Row> Rows;
  std::vector<std::string> Faults;  // what is wrong with the table itself
};

struct Source {
  std::string Path;  // from the source folder
  std::string Text;
};

std::vector<std::string> Cells(const std::string& line) {
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] == '|') {
      cells.push_back(cell);
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;
}

std::vector<std::string> Quoted(const std::string& cell) {
  std::vector<std::string> names;
  for (size_t open = cell.find('`'); open != std::string::npos; open = cell.find('`', open)) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string::npos) break;
    names.push_back(cell.substr(open + 1, close - open - 1));
    open = close + 1;
  }
  return names;
}

// The table under the header "| folder | may include | what |".
Table ReadTable(const std::string& markdown) {
  Table table;
  std::istringstream in(markdown);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside) {
      inside = line.rfind("| folder | may include |", 0) == 0;
      continue;
    }
    if (line.rfind("|---", 0) == 0) continue;
    if (line.empty() || line[0] != '|') break;
    const std::vector<std::string> cells = Cells(line);
    const std::vector<std::string> folder =
        cells.empty() ? std::vector<std::string>{} : Quoted(cells[0]);
    if (cells.size() < 3 || folder.size() != 1 || folder[0].empty() || folder[0].back() != '/') {
      table.Faults.push_back("a row without one folder: " + line);
      continue;
    }
    Row row{folder[0], {}, false};
    for (const std::string& name : Quoted(cells[1])) {
      if (name.empty()) continue;
      if (name == "*") {
        row.Anything = true;
        continue;
      }
      const bool above = std::any_of(table.Rows.begin(), table.Rows.end(),
                                     [&](const Row& earlier) { return earlier.Folder == name; });
      if (name.back() == '/' && !above)
        table.Faults.push_back(row.Folder + " may include " + name +
                               ", which is not a row above it");
      row.MayInclude.push_back(name);
    }
    table.Rows.push_back(row);
  }
  if (table.Rows.empty()) table.Faults.push_back("no table \"| folder | may include | what |\"");
  return table;
}

// The row a file of the tree is held to: the longest folder that holds it.
const Row* RowOf(const std::vector<Row>& rows, const std::string& path) {
  const Row* best = nullptr;
  for (const Row& row : rows)
    if (path.rfind(row.Folder, 0) == 0 && (!best || row.Folder.size() > best->Folder.size()))
      best = &row;
  return best;
}

std::string Normal(const fs::path& path) { return path.lexically_normal().generic_string(); }

// Every include of every file that its row does not allow, one line each.
std::vector<std::string> Refusals(const std::vector<Row>& rows, const std::vector<Source>& tree) {
  static const std::regex include(R"(^[ \t]*#[ \t]*include[ \t]*([<"])([^">]+)[">])");
  std::set<std::string> files;
  for (const Source& source : tree) files.insert(source.Path);
  std::vector<std::string> refused;
  for (const Source& source : tree) {
    const Row* row = RowOf(rows, source.Path);
    if (!row) {
      refused.push_back(source.Path + " is in no folder of the table");
      continue;
    }
    if (row->Anything) continue;
    std::istringstream in(source.Text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, include)) continue;
      const bool quoted = match[1] == "\"";
      const std::string name = match[2];
      // Where the compiler looks first: beside the file (quotes), then the
      // source folder, which every library has on its include path.
      std::string target;
      const std::string beside = Normal(fs::path(source.Path).parent_path() / name);
      if (quoted && files.count(beside))
        target = beside;
      else if (files.count(Normal(name)))
        target = Normal(name);
      const std::string where = source.Path + ":" + std::to_string(number);
      if (target.empty()) {
        const bool listed = std::find(row->MayInclude.begin(), row->MayInclude.end(), name) !=
                            row->MayInclude.end();
        if (quoted && !listed)
          refused.push_back(where + " includes " + name + ", no file of the tree, which " +
                            row->Folder + " does not list");
        continue;
      }
      const Row* to = RowOf(rows, target);
      if (!to || to == row) continue;
      if (std::find(row->MayInclude.begin(), row->MayInclude.end(), to->Folder) ==
          row->MayInclude.end())
        refused.push_back(where + " includes " + target + " (" + to->Folder + "), which " +
                          row->Folder + " may not include");
    }
  }
  return refused;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

Table TheTable() { return ReadTable(ReadFile(fs::path(INTRO_SOURCE_DIR) / "docs/layout.md")); }

// Every C, C++ and assembly file of the source folder, outside the build
// folders and hidden ones.
std::vector<Source> TheTree() {
  static const std::set<std::string> extensions = {".cpp", ".cc", ".c", ".h", ".hpp", ".S", ".inc"};
  const fs::path root = INTRO_SOURCE_DIR;
  std::vector<Source> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() &&
        (name[0] == '.' || name == "node_modules" || (it.depth() == 0 && name == "build"))) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && extensions.count(it->path().extension().string()))
      tree.push_back({fs::relative(it->path(), root).generic_string(), ReadFile(it->path())});
  }
  return tree;
}

TEST(Layout, TheTableIsWellFormedAndEachRowHoldsFiles) {
  const Table table = TheTable();
  for (const std::string& fault : table.Faults) ADD_FAILURE() << fault;
  std::map<std::string, int> files;
  for (const Source& source : TheTree())
    if (const Row* row = RowOf(table.Rows, source.Path)) ++files[row->Folder];
  for (const Row& row : table.Rows)
    EXPECT_GT(files[row.Folder], 0) << row.Folder << " holds no file";
}

TEST(Layout, EveryFileIncludesOnlyWhatItsFolderStandsOn) {
  const Table table = TheTable();
  const std::vector<Source> tree = TheTree();
  EXPECT_GT(tree.size(), 100u);
  for (const std::string& refusal : Refusals(table.Rows, tree)) ADD_FAILURE() << refusal;
}

// The table as written refuses a file that includes upwards, in every layer,
// however the include is spelled; a small made-up tree shows it.
struct Case {
  const char* File;
  const char* Line;
  const char* Target;  // the file the include names, made up beside it ("" for none)
  bool Refused;
};

const Case Cases[] = {
    // One upward include in each layer.
    {"assets/intro_picture.h", "#include \"display/adapter.h\"", "display/adapter.h", true},
    {"platform/platform.h", "#include \"display/adapter.h\"", "display/adapter.h", true},
    {"display/adapter.cpp", "#include \"scroller/scroller_state.h\"", "scroller/scroller_state.h",
     true},
    {"scroller/motion.cpp", "#include \"input/keyboard.h\"", "input/keyboard.h", true},
    {"input/keyboard.cpp", "#include \"app/run_intro.h\"", "app/run_intro.h", true},
    {"app/run_intro.cpp", "#include \"platform/host/runtime.h\"", "platform/host/runtime.h", true},
    {"platform/dos/platform_impl.h", "#include \"app/run_intro.h\"", "app/run_intro.h", true},
    {"lib/files/output_file.cpp", "#include \"lib/binary_text/binary_text.h\"",
     "lib/binary_text/binary_text.h", true},
    {"lib/binary_text/binary_text.cpp", "#include \"lib/picture_pack/picture_pack.h\"",
     "lib/picture_pack/picture_pack.h", true},
    {"lib/pack/pack.cpp", "#include \"lib/picture_pack/picture_pack.h\"",
     "lib/picture_pack/picture_pack.h", true},
    {"lib/boot_image/boot_image.cpp", "#include \"platform/host/machine/machine.h\"",
     "platform/host/machine/machine.h", true},
    {"lib/picture_pack/picture_pack.cpp", "#include \"tools/picture/picture_tool.h\"",
     "tools/picture/picture_tool.h", true},
    {"platform/host/machine/machine.cpp", "#include \"platform/host/render/renderer.h\"",
     "platform/host/render/renderer.h", true},
    {"platform/host/render/renderer.cpp", "#include \"platform/host/record/recording.h\"",
     "platform/host/record/recording.h", true},
    {"platform/host/record/recording.cpp", "#include \"platform/host/frontend/frontend.h\"",
     "platform/host/frontend/frontend.h", true},
    {"platform/host/frontend/window.cpp", "#include \"platform/host/runtime.h\"",
     "platform/host/runtime.h", true},
    {"platform/host/runtime.cpp", "#include \"platform/host/session/session.h\"",
     "platform/host/session/session.h", true},
    {"platform/host/session/session.cpp", "#include \"platform/host/web/web_main.h\"",
     "platform/host/web/web_main.h", true},
    {"platform/host/web/web_main.cpp", "#include \"tools/picture/picture_tool.h\"",
     "tools/picture/picture_tool.h", true},
    {"tools/pack/pack_main.cpp", "#include \"platform/host/session/session.h\"",
     "platform/host/session/session.h", true},
    {"bench/render_bench.cpp", "#include \"tests/support/scratch.h\"", "tests/support/scratch.h",
     true},
    // However it is spelled.
    {"input/keyboard.cpp", "#  include \"app/run_intro.h\"", "app/run_intro.h", true},
    {"input/keyboard.cpp", "  #\tinclude\"app/run_intro.h\" // late", "app/run_intro.h", true},
    {"input/keyboard.cpp", "#include <app/run_intro.h>", "app/run_intro.h", true},
    {"input/keyboard.cpp", "#include \"../app/run_intro.h\"", "app/run_intro.h", true},
    {"display/adapter.cpp", "#include \"../scroller/./scroller_state.h\"",
     "scroller/scroller_state.h", true},
    // A name that is no file of the tree, unless the row lists it.
    {"input/keyboard.cpp", "#include \"platform_impl.h\"", "", true},
    {"platform/platform.h", "#include \"platform_impl.h\"", "", false},
    // A file in a folder the table does not know.
    {"newfolder/thing.cpp", "int x;", "", true},
    // What the table allows: down, beside, its own folder, system headers, tests.
    {"input/keyboard.cpp", "#include \"scroller/scroller_state.h\"", "scroller/scroller_state.h",
     false},
    {"display/present.cpp", "#include \"adapter.h\"", "display/adapter.h", false},
    {"platform/host/session/session.cpp", "#include \"platform/host/runtime.h\"",
     "platform/host/runtime.h", false},
    {"lib/picture_pack/picture_pack.cpp", "#include \"lib/pack/pack.h\"", "lib/pack/pack.h", false},
    {"tools/boot/make_boot_image.cpp", "#include \"lib/boot_image/boot_image.h\"",
     "lib/boot_image/boot_image.h", false},
    {"app/run_intro.cpp", "#include <stdint.h>", "", false},
    {"tests/anything_test.cpp", "#include \"platform/host/web/web_main.h\"",
     "platform/host/web/web_main.h", false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.File << ": " << c.Line; }

class LayoutRefuses : public testing::TestWithParam<Case> {};

TEST_P(LayoutRefuses, AnIncludeUpwardsInAnyLayer) {
  const Case& c = GetParam();
  const Table table = TheTable();
  ASSERT_TRUE(table.Faults.empty());
  std::vector<Source> tree = {{c.File, std::string("// a made-up file\n") + c.Line + "\n"}};
  if (*c.Target) tree.push_back({c.Target, ""});
  const std::vector<std::string> refused = Refusals(table.Rows, tree);
  if (!c.Refused) {
    EXPECT_TRUE(refused.empty()) << refused.front();
    return;
  }
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].rfind(c.File, 0), 0u) << refused[0];
  if (*c.Target) {
    EXPECT_NE(refused[0].find(c.Target), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find(":2 "), std::string::npos) << refused[0];  // the line it is on
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LayoutRefuses, testing::ValuesIn(Cases));

TEST(Layout, ATableRowMayNameOnlyRowsAboveIt) {
  const Table table = ReadTable(
      "| folder | may include | what |\n|---|---|---|\n"
      "| `low/` | `high/` | names a row below it |\n"
      "| `high/` | `low/` | |\n"
      "| `nowhere` | | no slash |\n");
  ASSERT_EQ(table.Faults.size(), 2u);
  EXPECT_NE(table.Faults[0].find("low/ may include high/"), std::string::npos) << table.Faults[0];
  EXPECT_NE(table.Faults[1].find("nowhere"), std::string::npos) << table.Faults[1];
}

// The binding is the top folder's only code: every other concern has a room.
TEST(Layout, TheTopOfPlatformHostHoldsOnlyTheBinding) {
  for (const auto& entry : fs::directory_iterator(fs::path(INTRO_SOURCE_DIR) / "platform/host")) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    if (extension != ".cpp" && extension != ".h") continue;
    const bool binding = name == "platform_impl.h" || name.rfind("runtime.", 0) == 0 ||
                         name.rfind("program_variables.", 0) == 0;
    EXPECT_TRUE(binding) << "platform/host/" << name << " belongs in a room";
  }
}

}  // namespace
