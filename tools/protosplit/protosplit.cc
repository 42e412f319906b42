// Cuts the message source that protoc writes for one schema file
// (<file>.pb.cc) into parts that compile separately.
//
//   protosplit IN PARTS OUT_BASE
//
// Writes OUT_BASE0.cc ... OUT_BASE<PARTS-1>.cc. A schema file with hundreds of
// messages gives one source that compiles for over a minute in more than a
// gigabyte; its parts compile side by side, each in a fraction of that. The
// header stays whole: every part includes it.
//
// protoc's source has a fixed layout: a prologue (includes and namespace
// aliases), the default instances, the file's tables (offsets, schemas,
// descriptor), the enumerations' functions, then one section per message,
// each opened by a line of '=' signs, in the namespace of the file's package,
// and last the arena constructors at global scope. Part 0 keeps all of it but
// the message sections of the other parts; each other part is the prologue,
// declarations of the three file-local objects that message code reads (the
// metadata array, the descriptor table's once-flag and its getter), and its
// run of whole message sections in the package's namespace. Part 0 defines
// the two objects with external linkage instead of file-local; their names
// carry the schema file's path, so they are unique in the program.
//
// A source whose layout is not recognised (another protobuf release, a file
// without messages) is copied whole into part 0 and the other parts stay
// empty: the build is then as slow as before, never wrong. Files are written
// only when their content changes, so that an unchanged part is not compiled
// again.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kSeparator = "// ===================================================================";
constexpr std::string_view kNamespaceEnd = "// @@protoc_insertion_point(namespace_scope)";
constexpr std::string_view kAliases = "namespace _pbi = _pb::internal;";
constexpr std::string_view kMetadata = "static ::_pb::Metadata file_level_metadata_";
constexpr std::string_view kRunner =
    "PROTOBUF_ATTRIBUTE_INIT_PRIORITY2 static ::_pbi::AddDescriptorsRunner dynamic_init_dummy_";
constexpr std::string_view kPortUndef = "#include <google/protobuf/port_undef.inc>";
constexpr std::string_view kConstexpr = "PROTOBUF_CONSTEXPR ";

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A run of lines [begin, end).
struct Range {
  size_t begin = 0;
  size_t end = 0;
};

// Where the pieces of a source are, as line indexes.
struct Layout {
  size_t prologue_end = 0;     // one past the namespace aliases
  size_t opener_count = 0;     // lines that open the package's namespace
  Range defaults;              // the default instances, in that namespace
  size_t metadata = 0;         // the metadata array's line
  size_t once = 0;             // the descriptor table's once-flag
  size_t openers = 0;          // the namespace's openers before the enumerations
  Range messages;              // the message sections, in that namespace
  Range constructors;          // the arena constructors, between the protobuf namespace's lines
  std::string id;              // the schema file's mangled name
  std::string metadata_size;   // the metadata array's length, as written
};

size_t Openers(const std::vector<std::string>& lines, size_t i) {
  size_t n = 0;
  while (i + n < lines.size() && lines[i + n].starts_with("namespace ") && lines[i + n].ends_with(" {")) ++n;
  return n;
}

size_t Closers(const std::vector<std::string>& lines, size_t i) {
  size_t n = 0;
  while (i + n < lines.size() && lines[i + n].starts_with("}  // namespace ")) ++n;
  return n;
}

// Finds the layout, or explains why it is not the one this tool knows.
bool Recognise(const std::vector<std::string>& lines, Layout* layout, std::string* why) {
  size_t i = 0;
  while (i < lines.size() && lines[i] != kAliases) ++i;
  if (i == lines.size()) return (*why = "no namespace aliases"), false;
  layout->prologue_end = ++i;
  while (i < lines.size() && lines[i].empty()) ++i;
  layout->opener_count = Openers(lines, i);
  layout->defaults.begin = i + layout->opener_count;
  if (!lines[layout->defaults.begin].starts_with(kConstexpr)) return (*why = "no default instance"), false;
  while (i < lines.size() && !lines[i].starts_with(kMetadata)) ++i;
  if (i == lines.size()) return (*why = "no metadata array"), false;
  layout->metadata = i;
  layout->defaults.end = i - layout->opener_count;
  if (Closers(lines, layout->defaults.end) != layout->opener_count) return (*why = "default instances"), false;
  std::string_view rest = std::string_view(lines[i]).substr(kMetadata.size());
  size_t open = rest.find('['), close = rest.find("];");
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return (*why = "metadata array without a length"), false;
  }
  layout->id = std::string(rest.substr(0, open));
  layout->metadata_size = std::string(rest.substr(open + 1, close - open - 1));
  const std::string once = "static ::_pbi::once_flag descriptor_table_" + layout->id + "_once;";
  while (i < lines.size() && lines[i] != once) ++i;
  if (i == lines.size()) return (*why = "no once-flag"), false;
  layout->once = i;
  const std::string runner = std::string(kRunner) + layout->id + "(";
  while (i < lines.size() && !lines[i].starts_with(runner)) ++i;
  if (i == lines.size()) return (*why = "no descriptor runner"), false;
  layout->openers = ++i;
  if (Openers(lines, i) != layout->opener_count) return (*why = "namespaces do not match"), false;
  while (i < lines.size() && lines[i] != kSeparator) ++i;
  if (i == lines.size()) return (*why = "no message"), false;
  layout->messages.begin = i;
  while (i < lines.size() && lines[i] != kNamespaceEnd) ++i;
  if (i == lines.size()) return (*why = "no end of the namespace"), false;
  layout->messages.end = i;
  if (Closers(lines, i + 1) != layout->opener_count) return (*why = "namespaces do not match"), false;
  i += 1 + layout->opener_count;
  if (i == lines.size() || lines[i] != "PROTOBUF_NAMESPACE_OPEN") return (*why = "no arena constructors"), false;
  layout->constructors.begin = ++i;
  while (i < lines.size() && lines[i] != "PROTOBUF_NAMESPACE_CLOSE") ++i;
  if (i == lines.size()) return (*why = "no end of the arena constructors"), false;
  layout->constructors.end = i;
  return true;
}

// Cuts `range` into sections, each starting at a line that `starts` accepts,
// and hands out runs of whole sections to parts 1..parts-1, about the same
// number of bytes to each.
template <typename Starts>
std::vector<Range> Distribute(const std::vector<std::string>& lines, Range range, int parts, Starts starts) {
  std::vector<size_t> cuts;
  for (size_t i = range.begin; i < range.end; ++i) {
    if (starts(lines[i])) cuts.push_back(i);
  }
  cuts.push_back(range.end);
  size_t total = 0;
  for (size_t i = range.begin; i < range.end; ++i) total += lines[i].size() + 1;
  std::vector<Range> runs(parts, Range{range.begin, range.begin});
  size_t section = 0, done = 0;
  for (int p = 1; p < parts; ++p) {
    const size_t goal = total * p / (parts - 1);
    runs[p].begin = cuts[section];
    while (section + 1 < cuts.size() && (done < goal || p == parts - 1)) {
      for (size_t i = cuts[section]; i < cuts[section + 1]; ++i) done += lines[i].size() + 1;
      ++section;
    }
    runs[p].end = cuts[section];
  }
  return runs;
}

bool WriteIfChanged(const std::string& path, const std::string& text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::ostringstream old;
      old << in.rdbuf();
      if (old.str() == text) return true;
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "protosplit: cannot write " << path << "\n";
    return false;
  }
  return true;
}

void Append(std::string* out, const std::vector<std::string>& lines, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    out->append(lines[i]);
    out->push_back('\n');
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: protosplit IN PARTS OUT_BASE\n";
    return 2;
  }
  const std::string in_path = argv[1], out_base = argv[3];
  const int parts = std::atoi(argv[2]);
  if (parts < 1) {
    std::cerr << "protosplit: PARTS must be a positive number\n";
    return 2;
  }
  std::string text;
  {
    std::ifstream in(in_path, std::ios::binary);
    if (!in) {
      std::cerr << "protosplit: cannot read " << in_path << "\n";
      return 1;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
  }
  const std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> out(parts);

  Layout layout;
  std::string why;
  if (parts == 1 || !Recognise(lines, &layout, &why)) {
    if (parts > 1) std::cerr << "protosplit: " << in_path << " kept whole: " << why << "\n";
    out[0] = text;
    for (int p = 1; p < parts; ++p) out[p] = "// Empty: " + in_path + " is compiled whole.\n";
  } else {
    const std::vector<Range> defaults =
        Distribute(lines, layout.defaults, parts, [](const std::string& line) { return line.starts_with(kConstexpr); });
    const std::vector<Range> messages =
        Distribute(lines, layout.messages, parts, [](const std::string& line) { return line == kSeparator; });
    const std::vector<Range> constructors = Distribute(
        lines, layout.constructors, parts, [](const std::string& line) { return line.starts_with("template<> "); });

    const std::string metadata =
        "::_pb::Metadata file_level_metadata_" + layout.id + "[" + layout.metadata_size + "];";
    const std::string once = "::_pbi::once_flag descriptor_table_" + layout.id + "_once;";

    // Part 0: the file's tables and enumerations. Of each default instance it
    // keeps the type's definition, which the table of default instances
    // needs; the instance itself is defined in another part.
    std::string& first = out[0];
    Append(&first, lines, 0, layout.defaults.begin);
    bool in_type = false;
    for (size_t i = layout.defaults.begin; i < layout.defaults.end; ++i) {
      if (lines[i].starts_with("struct ") && lines[i].ends_with("DefaultTypeInternal {")) in_type = true;
      if (in_type) first += lines[i] + "\n";
      if (lines[i] == "};") in_type = false;
    }
    for (size_t i = layout.defaults.end; i < layout.messages.begin; ++i) {
      if (i == layout.metadata) {
        first += metadata + "\n";
      } else if (i == layout.once) {
        first += once + "\n";
      } else {
        first += lines[i] + "\n";
      }
    }
    Append(&first, lines, layout.messages.end, layout.constructors.begin);
    Append(&first, lines, layout.constructors.end, lines.size());

    const std::string name = in_path.substr(in_path.find_last_of('/') + 1);
    for (int p = 1; p < parts; ++p) {
      std::string& part = out[p];
      Append(&part, lines, 0, layout.prologue_end);
      part += "\n// Defined in part 0 of " + name + ".\n";
      part += "extern " + metadata + "\n";
      part += "extern " + once + "\n";
      part += "const ::_pbi::DescriptorTable* descriptor_table_" + layout.id + "_getter();\n\n";
      Append(&part, lines, layout.openers, layout.openers + layout.opener_count);
      Append(&part, lines, defaults[p].begin, defaults[p].end);
      Append(&part, lines, messages[p].begin, messages[p].end);
      part += std::string(kNamespaceEnd) + "\n";
      Append(&part, lines, layout.messages.end + 1, layout.messages.end + 1 + layout.opener_count);
      if (constructors[p].begin < constructors[p].end) {
        part += "PROTOBUF_NAMESPACE_OPEN\n";
        Append(&part, lines, constructors[p].begin, constructors[p].end);
        part += "PROTOBUF_NAMESPACE_CLOSE\n";
      }
      part += std::string(kPortUndef) + "\n";
    }
  }
  for (int p = 0; p < parts; ++p) {
    if (!WriteIfChanged(out_base + std::to_string(p) + ".cc", out[p])) return 1;
  }
  return 0;
}
