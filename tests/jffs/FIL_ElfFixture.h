// Program files of the simulated system built by hand: 32-bit
// little-endian ELF with a load segment, sections, and a dynamic segment
// of the system's own layout (its hash, string and symbol table entries
// hold offsets from the segment's start, which no toolchain writes).
// Written from the ELF layout alone, and read back with readelf for the
// headers, so that the fixture and the kernel's reader cannot share a
// mistake (readelf runs through the FAT tests' tool runner).
#pragma once

#include <cstdint>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace elffix {

enum : uint32_t { kProgbits = 1, kNobits = 8 };
enum : uint32_t { kWrite = 0x1, kAlloc = 0x2, kExec = 0x4 };

struct Section {
    std::string name;
    uint32_t type = kProgbits;
    uint32_t flags = kAlloc | kExec;
    uint32_t addr = 0;
    std::string data;   // the file's bytes (progbits)
    uint32_t size = 0;  // nobits: the memory's size
    uint32_t offset = 0;  // set by Build (or forced with force_offset)
    uint32_t force_offset = 0;
};

struct Symbol {
    std::string name;
    uint32_t value;
};

// The System V hash, as the ELF specification gives it.
inline uint32_t SysvHash(const std::string& name) {
    uint32_t h = 0;
    for (unsigned char c : name) {
        h = (h << 4) + c;
        const uint32_t g = h & 0xF0000000u;
        if (g)
            h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

inline void Put16(std::string& b, size_t at, uint32_t v) {
    b[at] = static_cast<char>(v);
    b[at + 1] = static_cast<char>(v >> 8);
}
inline void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<char>(v >> (8 * i));
}
inline uint32_t Le32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= uint32_t{static_cast<uint8_t>(b[at + i])} << (8 * i);
    return v;
}
inline void Add32(std::string& b, uint32_t v) {
    b.append(4, '\0');
    Put32(b, b.size() - 4, v);
}

struct File {
    std::vector<Section> sections;
    std::vector<std::string> needed;
    std::vector<Symbol> symbols;
    // In the symbol table but in no bucket; the first one's index fills
    // the chain array after the buckets, where only a probe that runs past
    // the buckets' end would find it.
    std::vector<Symbol> unhashed;
    bool dynamic = true;
    bool strtab = true;
    bool symtab = true;
    bool hash = true;
    uint32_t buckets = 7;
    uint32_t extra_entries = 0;  // more entries of a tag the loader passes by
    uint32_t pad = 0;            // zero bytes at the segment's end
    uint32_t first_vaddr = 0x24000000u;
    // The bucket each symbol lands in (after probing), filled by Build.
    mutable std::map<std::string, uint32_t> bucket_of;

    // The dynamic segment: entries, then the string, symbol and hash
    // tables.
    std::string Dynamic() const {
        const uint32_t entries = static_cast<uint32_t>(needed.size()) + (strtab ? 1 : 0) + (symtab ? 1 : 0) +
                                 (hash ? 1 : 0) + extra_entries + 1;
        std::string str(1, '\0');
        std::vector<uint32_t> needed_at;
        for (const std::string& n : needed) {
            needed_at.push_back(static_cast<uint32_t>(str.size()));
            str += n + '\0';
        }
        std::vector<uint32_t> sym_name_at;
        std::vector<Symbol> all = symbols;
        all.insert(all.end(), unhashed.begin(), unhashed.end());
        for (const Symbol& s : all) {
            sym_name_at.push_back(static_cast<uint32_t>(str.size()));
            str += s.name + '\0';
        }
        while (str.size() % 4)
            str += '\0';
        std::string sym(16, '\0');  // entry 0 is empty
        for (size_t i = 0; i < all.size(); i++) {
            std::string e(16, '\0');
            Put32(e, 0, sym_name_at[i]);
            Put32(e, 4, all[i].value);
            e[12] = 0x12;  // global function
            Put16(e, 14, 1);
            sym += e;
        }
        std::vector<uint32_t> bucket(buckets, 0);
        bucket_of.clear();
        for (size_t i = 0; i < symbols.size(); i++) {
            uint32_t b = SysvHash(symbols[i].name) % buckets;
            while (b < buckets && bucket[b] != 0)
                b++;
            if (b == buckets)
                throw std::runtime_error("no free bucket for " + symbols[i].name);
            bucket[b] = static_cast<uint32_t>(i + 1);
            bucket_of[symbols[i].name] = b;
        }
        std::string hsh;
        Add32(hsh, buckets);
        Add32(hsh, static_cast<uint32_t>(all.size() + 1));
        for (uint32_t b : bucket)
            Add32(hsh, b);
        const uint32_t chain = unhashed.empty() ? 0 : static_cast<uint32_t>(symbols.size() + 1);
        for (size_t i = 0; i <= all.size(); i++)
            Add32(hsh, chain);  // chains: never read
        const uint32_t str_at = entries * 8;
        const uint32_t sym_at = str_at + static_cast<uint32_t>(str.size());
        const uint32_t hash_at = sym_at + static_cast<uint32_t>(sym.size());
        std::string seg;
        for (uint32_t at : needed_at) {
            Add32(seg, 1);
            Add32(seg, at);
        }
        if (hash) {
            Add32(seg, 4);
            Add32(seg, hash_at);
        }
        if (strtab) {
            Add32(seg, 5);
            Add32(seg, str_at);
        }
        if (symtab) {
            Add32(seg, 6);
            Add32(seg, sym_at);
        }
        for (uint32_t i = 0; i < extra_entries; i++) {
            Add32(seg, 0x10);  // passed by
            Add32(seg, 0);
        }
        Add32(seg, 0);
        Add32(seg, 0);
        seg += str + sym + hsh + std::string(pad, '\0');
        return seg;
    }

    std::string Build() const {
        const std::string dyn = dynamic ? Dynamic() : std::string();
        const uint32_t phnum = dynamic ? 2 : 1;
        // Section names: the null section, ours, ".dynamic", ".shstrtab".
        std::string shstr(1, '\0');
        std::vector<uint32_t> name_at;
        for (const Section& s : sections) {
            name_at.push_back(static_cast<uint32_t>(shstr.size()));
            shstr += s.name + '\0';
        }
        const uint32_t dyn_name = static_cast<uint32_t>(shstr.size());
        shstr += std::string(".dynamic") + '\0';
        const uint32_t shstr_name = static_cast<uint32_t>(shstr.size());
        shstr += std::string(".shstrtab") + '\0';
        const uint32_t shnum = static_cast<uint32_t>(sections.size()) + (dynamic ? 1 : 0) + 2;
        const uint32_t phoff = 52;
        const uint32_t shoff = phoff + phnum * 32;
        std::string out(shoff + shnum * 40, '\0');
        // Section bytes at page boundaries, then the dynamic segment and
        // the section names.
        std::vector<Section> placed = sections;
        auto align = [&out](size_t a) {
            while (out.size() % a)
                out += '\0';
        };
        for (Section& s : placed) {
            if (s.force_offset) {
                s.offset = s.force_offset;
                continue;
            }
            align(4096);
            s.offset = static_cast<uint32_t>(out.size());
            if (s.type == kProgbits)
                out += s.data;
        }
        align(4);
        const uint32_t dyn_off = static_cast<uint32_t>(out.size());
        out += dyn;
        const uint32_t shstr_off = static_cast<uint32_t>(out.size());
        out += shstr;
        // The header.
        out[0] = 0x7F;
        out[1] = 'E';
        out[2] = 'L';
        out[3] = 'F';
        out[4] = 1;  // 32-bit
        out[5] = 1;  // little-endian
        out[6] = 1;  // current version
        Put16(out, 16, 3);   // shared object
        Put16(out, 18, 40);  // ARM
        Put32(out, 20, 1);
        Put32(out, 24, first_vaddr);
        Put32(out, 28, phoff);
        Put32(out, 32, shoff);
        Put16(out, 40, 52);
        Put16(out, 42, 32);
        Put16(out, 44, phnum);
        Put16(out, 46, 40);
        Put16(out, 48, shnum);
        Put16(out, 50, shnum - 1);
        // Program headers: the load segment of the first section, the
        // dynamic segment.
        const uint32_t load_off = placed.empty() ? 0 : placed[0].offset;
        const uint32_t load_len = placed.empty() ? 0 : static_cast<uint32_t>(placed[0].data.size());
        Put32(out, phoff, 1);
        Put32(out, phoff + 4, load_off);
        Put32(out, phoff + 8, first_vaddr);
        Put32(out, phoff + 12, first_vaddr);
        Put32(out, phoff + 16, load_len);
        Put32(out, phoff + 20, load_len);
        Put32(out, phoff + 24, 5);
        Put32(out, phoff + 28, 4096);
        if (dynamic) {
            const uint32_t p = phoff + 32;
            Put32(out, p, 2);
            Put32(out, p + 4, dyn_off);
            Put32(out, p + 16, static_cast<uint32_t>(dyn.size()));
            Put32(out, p + 20, static_cast<uint32_t>(dyn.size()));
            Put32(out, p + 24, 6);
            Put32(out, p + 28, 4);
        }
        // Section headers.
        auto shdr = [&out, shoff](uint32_t i, uint32_t name, uint32_t type, uint32_t flags, uint32_t addr,
                                  uint32_t off, uint32_t size, uint32_t entsize) {
            const uint32_t at = shoff + i * 40;
            Put32(out, at, name);
            Put32(out, at + 4, type);
            Put32(out, at + 8, flags);
            Put32(out, at + 12, addr);
            Put32(out, at + 16, off);
            Put32(out, at + 20, size);
            Put32(out, at + 32, 4);
            Put32(out, at + 36, entsize);
        };
        uint32_t i = 1;
        for (size_t k = 0; k < placed.size(); k++, i++) {
            const Section& s = placed[k];
            const uint32_t size = s.type == kNobits ? s.size : static_cast<uint32_t>(s.data.size());
            shdr(i, name_at[k], s.type, s.flags, s.addr, s.offset, size, 0);
        }
        if (dynamic)
            shdr(i++, dyn_name, 6, 0, 0, dyn_off, static_cast<uint32_t>(dyn.size()), 8);
        shdr(i, shstr_name, 3, 0, 0, shstr_off, static_cast<uint32_t>(shstr.size()), 0);
        return out;
    }
};

// A library with one code section at addr, a "which" symbol telling the
// copies apart, and its entry.
inline File Library(uint32_t addr, uint32_t which) {
    File f;
    f.first_vaddr = addr;
    Section text;
    text.name = ".text";
    text.addr = addr;
    text.data = std::string(300, '\x5A');
    f.sections.push_back(text);
    f.symbols = {{"which", which}, {"SYS_dll_main", addr + 0x10}};
    return f;
}

}  // namespace elffix
