// Keeps and puts back the writable memory of the shared object that holds the show, and finds the edge
// numbers of every instrumented object, both by walking the loaded objects' program headers.
#include "show_memory.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_writer.h"

namespace {

// One writable range of the show's object: its address, its length in bytes, and its kept copies.
struct Range {
    uintptr_t start;
    size_t size;
    std::vector<std::vector<uint8_t>> kept;
};
std::vector<Range> ranges;

// The object searched for, by an address inside it; and whether it was found.
uintptr_t wanted_base;
bool found;

uintptr_t page_down(uintptr_t a)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return a & ~(page - 1);
}

// The object's writable load segments, less what the loader makes read-only after relocation (RELRO),
// which a write would fault on and which never changes anyway.
int find_ranges(dl_phdr_info *info, size_t, void *)
{
    if (info->dlpi_addr != wanted_base) {
        return 0;
    }
    found = true;
    uintptr_t relro_end = 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_GNU_RELRO) {
            relro_end = page_down(info->dlpi_addr + ph.p_vaddr + ph.p_memsz);
        }
    }
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0) {
            continue;
        }
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        const uintptr_t end = start + ph.p_memsz;
        const uintptr_t from = std::max(start, relro_end);
        if (from < end) {
            ranges.push_back({from, end - from, {}});
        }
    }
    return 1;
}

// Copies word by word, out of the sanitizer's sight: the copy crosses the red zones that it keeps between
// globals, and its memcpy would report them.
__attribute__((no_sanitize("address"))) void copy_bytes(uint8_t *to, const uint8_t *from, size_t n)
{
    volatile uint64_t *out = reinterpret_cast<volatile uint64_t *>(to);
    const uint64_t *in = reinterpret_cast<const uint64_t *>(from);
    for (size_t i = 0; i < n / sizeof(uint64_t); i++) {
        out[i] = in[i];
    }
    for (size_t i = n / sizeof(uint64_t) * sizeof(uint64_t); i < n; i++) {
        to[i] = from[i];
    }
}

// The guard section of an object's file and where it is in memory; false when the file has none.
bool guard_section(const std::string &path, uintptr_t base, const uint32_t **guards, size_t *count)
{
    const std::vector<uint8_t> file = read_file(path);
    if (file.size() < sizeof(ElfW(Ehdr)) || memcmp(file.data(), ELFMAG, SELFMAG) != 0) {
        return false;
    }
    ElfW(Ehdr) eh;
    memcpy(&eh, file.data(), sizeof(eh));
    if (eh.e_shoff == 0 || eh.e_shstrndx >= eh.e_shnum ||
        eh.e_shoff + static_cast<size_t>(eh.e_shnum) * sizeof(ElfW(Shdr)) > file.size()) {
        return false;
    }
    std::vector<ElfW(Shdr)> sections(eh.e_shnum);
    memcpy(sections.data(), file.data() + eh.e_shoff, sections.size() * sizeof(ElfW(Shdr)));
    const ElfW(Shdr) &names = sections[eh.e_shstrndx];
    const char wanted[] = "__sancov_guards";
    for (const ElfW(Shdr) & s : sections) {
        if (names.sh_offset + s.sh_name + sizeof(wanted) <= file.size() &&
            memcmp(file.data() + names.sh_offset + s.sh_name, wanted, sizeof(wanted)) == 0) {
            *guards = reinterpret_cast<const uint32_t *>(base + s.sh_addr);
            *count = s.sh_size / sizeof(uint32_t);
            return true;
        }
    }
    return false;
}

int print_object_edges(dl_phdr_info *info, size_t, void *data)
{
    FILE *to = static_cast<FILE *>(data);
    const std::string name = info->dlpi_name[0] != '\0' ? info->dlpi_name : "/proc/self/exe";
    const uint32_t *guards = nullptr;
    size_t count = 0;
    if (access(name.c_str(), R_OK) != 0 || !guard_section(name, info->dlpi_addr, &guards, &count) ||
        count == 0) {
        return 0;
    }
    uint32_t first = UINT32_MAX;
    uint32_t last = 0;
    for (size_t i = 0; i < count; i++) {
        if (guards[i] != 0) {
            first = std::min(first, guards[i]);
            last = std::max(last, guards[i]);
        }
    }
    if (last != 0) {
        const char *slash = strrchr(info->dlpi_name, '/');
        const char *shown = info->dlpi_name[0] == '\0' ? "program"
                            : slash != nullptr         ? slash + 1
                                                       : name.c_str();
        fprintf(to, "%s %u %u\n", shown, first, last);
    }
    return 0;
}

} // namespace

bool show_memory_find(const void *address)
{
    Dl_info where;
    if (dladdr(address, &where) == 0) {
        return false;
    }
    // dladdr gives the object's load address in memory; the program headers' walk gives the offset that
    // its addresses are relative to, which for a shared object is the same.
    wanted_base = reinterpret_cast<uintptr_t>(where.dli_fbase);
    found = false;
    ranges.clear();
    dl_iterate_phdr(find_ranges, nullptr);
    return found && !ranges.empty();
}

void show_memory_keep(int slot)
{
    for (Range &r : ranges) {
        if (r.kept.size() <= static_cast<size_t>(slot)) {
            r.kept.resize(static_cast<size_t>(slot) + 1);
        }
        r.kept[static_cast<size_t>(slot)].resize(r.size);
        copy_bytes(r.kept[static_cast<size_t>(slot)].data(), reinterpret_cast<const uint8_t *>(r.start),
                   r.size);
    }
}

void show_memory_restore(int slot)
{
    for (const Range &r : ranges) {
        copy_bytes(reinterpret_cast<uint8_t *>(r.start), r.kept.at(static_cast<size_t>(slot)).data(), r.size);
    }
}

void print_edge_ranges(FILE *to)
{
    dl_iterate_phdr(print_object_edges, to);
}
