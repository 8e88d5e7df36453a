/*
 * Finds and reads the show's data files from loose files, manifest redirections and packs, and
 * records the problems met on the way. A read tries Locate (working directory, then the
 * executable's directory), then the lazily parsed manifest, then pack indexes that IndexPackAt
 * builds per located pack path and ReadFromPack serves. SetBase and SetExecutableDirectory drop
 * the manifest so the next lookup parses it again for the new directory; pack indexes stay, keyed
 * by the path they were located at. Problems gather without duplicates and never stop a read.
 */
#include "assets/asset_store.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include <unistd.h>

#include "assets/stb_image_impl.h"

namespace {

// Only a leading '/' marks a path as absolute, so every other name, "../x" included, is also tried
// next to the executable.
bool IsAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

// Directory part of a path: trailing separators stripped, the last component dropped, then the
// separators before it stripped. "bin/kestrel_prod" -> "bin", "kestrel_prod" -> "", "/x" -> "".
std::string DirectoryOf(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    // Worked case: "a//b/" loses its trailing slash to "a//b", is cut at the slash at index 2 to
    // "a/", and is stripped to "a".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return {};
    path.erase(slash);
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

std::string TrimSpaces(const std::string& text) {
    const char* space = " \t\r\n";
    const std::size_t first = text.find_first_not_of(space);
    // Text made only of whitespace gives an empty string.
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

// A target shorter than five characters compares unequal, so it never counts as a pack target.
bool StartsWithPack(const std::string& target) { return target.compare(0, 5, "pack:") == 0; }

}  // namespace

std::string RunningExecutableDirectory() {
    char buffer[PATH_MAX];
    // readlink does not terminate its text, so the string is built from the returned length; a
    // failure returns -1 and gives an empty directory.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return {};
    return DirectoryOf(std::string(buffer, static_cast<std::size_t>(length)));
}

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string* reason) {
    out.clear();
    const auto fail = [reason](const std::string& why) {
        if (reason) *reason = why;
        return false;
    };
    // An empty path is reported as missing without asking the file system.
    if (path.empty()) return fail(std::strerror(ENOENT));
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return fail(std::strerror(EISDIR));
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return fail(ec.message());
    // The size is checked before any allocation, so a huge or damaged size costs no memory.
    if (size > kMaxAssetBytes) return fail("larger than 1 GiB");
    // errno is cleared so that a value left by an earlier call is not reported as this open's
    // reason.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(errno != 0 ? std::strerror(errno) : "cannot be opened");
    // An empty file is a success with no bytes, and no read is attempted into an empty buffer.
    if (size == 0) return true;
    out.resize(static_cast<std::size_t>(size));
    errno = 0;
    if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size))) {
        out.clear();
        // A file that shrank since its size was taken ends early without a system error.
        return fail(errno != 0 ? std::strerror(errno) : "shorter than its size");
    }
    return true;
}

void AssetStore::SetBase(const std::string& exe_path) {
    base = exe_path;
    // The directory part of argv[0], as the program was started.
    exe_dir = DirectoryOf(base);
    // A bare name was found through PATH and says nothing about where the program lies; the
    // kernel knows where the running program is.
    if (!base.empty() && base.find('/') == std::string::npos) exe_dir = RunningExecutableDirectory();
    // Clearing the manifest and its loaded flag makes the next LoadManifest parse it again, found
    // from the new directory.
    manifest_loaded = false;
    manifest.clear();
}

void AssetStore::SetExecutableDirectory(const std::string& dir) {
    exe_dir = dir;
    manifest_loaded = false;
    manifest.clear();
}

bool AssetStore::Exists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

// Worked case: with exe_dir "bin", "data/x" is tried as given, then as "bin/data/x"; if neither
// exists the name comes back unchanged, so callers check Exists themselves.
std::string AssetStore::Locate(const std::string& name) const {
    if (name.empty()) return name;
    if (Exists(name)) return name;
    if (!IsAbsolute(name) && !exe_dir.empty()) {
        std::string beside = exe_dir + "/" + name;
        if (Exists(beside)) return beside;
    }
    return name;
}

std::string AssetStore::ResolvePath(const std::string& name) {
    if (name.empty()) return name;
    const std::string located = Locate(name);
    if (Exists(located)) return located;
    // An absolute name never consults the manifest, whose keys are relative names.
    if (IsAbsolute(name)) return name;

    LoadManifest();
    const auto mapping = manifest.find(Normalize(name));
    // A pack target is skipped because it names no file a caller could open; the name itself is
    // returned.
    if (mapping != manifest.end() && !StartsWithPack(mapping->second)) {
        const std::string& target = mapping->second;
        const std::string target_located = Locate(target);
        // A missing loose target is still returned, so the caller's own open reports the target's
        // path.
        return Exists(target_located) ? target_located : target;
    }
    return name;
}

bool AssetStore::ReadAsset(const std::string& name, std::vector<std::uint8_t>& out) {
    out.clear();
    if (name.empty()) return false;

    // 1. Loose file, here or next to the executable.
    if (ReadWholeFile(Locate(name), out)) return true;

    // 2. The manifest's redirection.
    const std::string normalized = Normalize(name);
    LoadManifest();
    const auto mapping = manifest.find(normalized);
    if (mapping != manifest.end()) {
        const std::string& target = mapping->second;
        bool found = false;
        if (StartsWithPack(target)) {
            // Entries read before a damage in that pack are still served.
            std::string pack;
            // The "pack:" prefix is cut off. IndexPackAt's result is ignored because a partly read
            // index still serves the entries before the damage.
            IndexPackAt(target.substr(5), pack);
            found = ReadFromPack(pack, normalized, out);
        } else {
            found = ReadWholeFile(Locate(target), out);
        }
        // A manifest entry that fails falls through to the default pack under the same normalised
        // name.
        if (found) return true;
    }

    // 3. The default pack.
    std::string pack;
    IndexPackAt(kDefaultPackName, pack);
    return ReadFromPack(pack, normalized, out);
}

// Bytes are read into a local vector first, so `out` stays untouched on failure.
bool AssetStore::ReadText(const std::string& name, std::string& out) {
    std::vector<std::uint8_t> bytes;
    if (!ReadAsset(name, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

bool AssetStore::LoadImage(const std::string& name, Image& out, std::string* message) {
    out.width = 0;
    out.height = 0;
    out.rgba.clear();
    auto report = [&](const std::string& text) {
        if (message) *message = text;
    };

    std::vector<std::uint8_t> bytes;
    if (!ReadAsset(name, bytes)) {
        report("missing " + name);
        return false;
    }
    if (bytes.size() >= (std::size_t{1} << 31)) {
        report("too large " + name);
        return false;
    }
    std::string reason;
    if (!DecodeImageRgba8(bytes.data(), bytes.size(), out, reason)) {
        report("could not decode " + name + (reason.empty() ? "" : ": " + reason));
        return false;
    }
    report("loaded " + name);
    return true;
}

// Only a completely read pack is recorded in loaded_packs; a missing or damaged one is indexed
// again on every call. An index left empty is erased so that ReadFromPack finds no entry for it.
bool AssetStore::IndexPackAt(const std::string& pack_name, std::string& located) {
    located = Locate(pack_name);
    if (loaded_packs.count(located)) return true;
    // A damaged pack keeps the entries read before the damage and is not recorded as loaded, so
    // the next call reads the file again.
    PackIndex& index = entries[located];
    const bool complete = IndexPack(located, index);
    if (index.Empty()) entries.erase(located);
    if (complete) loaded_packs.insert(located);
    // A missing pack is normal (loose files serve); one that is there but unreadable is not.
    if (!complete && Exists(located)) {
        AddProblem("Pack " + located + " is damaged or unreadable; only the entries before the damage are used");
    }
    return complete;
}

// Duplicates are dropped because a damaged pack reports the same line each time it is indexed
// again.
void AssetStore::AddProblem(const std::string& line) {
    if (std::find(problems.begin(), problems.end(), line) == problems.end()) problems.push_back(line);
}

void AssetStore::CheckSources() {
    LoadManifest();
    std::string located;
    IndexPackAt(kDefaultPackName, located);
    const std::string manifest_path = Locate(kManifestName);
    std::vector<std::uint8_t> bytes;
    // ReadAsset tries the loose file first, so an entry whose own name exists as a loose file
    // passes even when its target is missing.
    for (const auto& [name, target] : manifest) {
        if (!ReadAsset(name, bytes)) {
            AddProblem("Manifest " + manifest_path + ": " + name + " = " + target + " reads from nowhere");
        }
    }
}

bool AssetStore::LoadPackIndex(const std::string& pack_name) {
    std::string located;
    return IndexPackAt(pack_name, located);
}

// Serves only packs already indexed through IndexPackAt. `name` must be normalised, since Find
// compares it exactly.
bool AssetStore::ReadFromPack(const std::string& located_pack, const std::string& name,
                              std::vector<std::uint8_t>& out) {
    out.clear();
    const auto pack = entries.find(located_pack);
    if (pack == entries.end()) return false;
    PackEntry entry;
    if (!pack->second.Find(name, entry)) return false;
    return ReadPackEntry(entry, out);
}

void AssetStore::LoadManifest() {
    if (manifest_loaded) return;
    // The flag is set before reading, so a missing or unreadable manifest counts as loaded and
    // empty and is not read again.
    manifest_loaded = true;
    std::vector<std::uint8_t> bytes;
    const std::string path = Locate(kManifestName);
    if (!ReadWholeFile(path, bytes)) return;
    std::vector<int> bad_lines;
    ParseManifest(std::string(bytes.begin(), bytes.end()), manifest, &bad_lines);
    for (const int line : bad_lines) {
        AddProblem("Manifest " + path + " line " + std::to_string(line) + ": expected name = target (ignored)");
    }
}

void ParseManifest(const std::string& text, std::map<std::string, std::string>& manifest,
                   std::vector<int>* bad_lines) {
    std::size_t line_start = 0;
    int line_number = 0;
    // Using `<=` lets a last line without a newline be parsed. Text ending in '\n' yields one more
    // empty line, which is skipped: in "a = b\n" the second line starts at index 6, equal to the
    // size.
    while (line_start <= text.size()) {
        ++line_number;
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) line_end = text.size();
        std::string line = text.substr(line_start, line_end - line_start);
        line_start = line_end + 1;

        // A '#' anywhere cuts the rest of the line, so "a = x#y" maps a to "x".
        const std::size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        line = TrimSpaces(line);
        const std::size_t equals = line.find('=');
        if (line.empty()) continue;
        // A missing '=' leaves both sides empty and makes the line bad, as "= b" does. Only the
        // name is normalised; the target is kept as written.
        const std::string name =
            equals == std::string::npos ? std::string() : AssetStore::Normalize(TrimSpaces(line.substr(0, equals)));
        const std::string target = equals == std::string::npos ? std::string() : TrimSpaces(line.substr(equals + 1));
        if (!name.empty() && !target.empty()) {
            // Assignment lets a later line with the same normalised name replace an earlier one.
            manifest[name] = target;
        } else if (bad_lines) {
            bad_lines->push_back(line_number);
        }
    }
}
