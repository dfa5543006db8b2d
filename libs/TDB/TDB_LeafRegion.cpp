/*
 * Parses the record of one map and prints it as a line of tab-separated text. Read needs the
 * common fields, the counted sizes and the leaf byte; the three groups after them are each read
 * only while bytes remain, so a shorter record is valid. It returns false at the first value cut
 * short and keeps what it had stored by then.
 */
#include "TDB_LeafRegion.h"

#include "BIN_Stream.h"

namespace tdb {

namespace {

bool HasMore(bin::istream& record) { return record.remaining() > 0; }

bool ReadPair(bin::istream& record, std::vector<LeafRegion_t::BytePair_t>& pairs) {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    record >> first >> second;
    if (record.fail()) {
        return false;
    }
    pairs.emplace_back(first, second);
    return true;
}

}  // namespace

// Meant for a fresh object: sizes and pairs are added to those already held.
bool LeafRegion_t::Read(bin::istream& record) {
    std::uint16_t count = 0;
    if (!ReadCommon(record) || !(record >> m_leafWord >> count)) {
        return false;
    }
    // One size at a time: a count the body cannot hold fails at its end
    // without reserving for it.
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint32_t size = 0;
        if (!(record >> size)) {
            return false;
        }
        m_subfiles.push_back(Subfile_t{size, std::wstring()});
        m_size += size;
    }
    if (!(record >> m_leafByte)) {
        return false;
    }
    if (HasMore(record)) {
        if (!ReadPair(record, m_bytePairs) || !(record >> m_leafValue)) {
            return false;
        }
    }
    if (HasMore(record)) {
        // The names have no count of their own: there is one for each size, in the same order, so
        // three sizes need three names.
        for (Subfile_t& subfile : m_subfiles) {
            if (!(record >> subfile.name)) {
                return false;
            }
        }
    }
    if (HasMore(record)) {
        std::uint16_t pairs = 0;
        if (!(record >> pairs)) {
            return false;
        }
        // These follow the pair of the first optional group, which stays at index 0.
        for (std::uint16_t i = 0; i < pairs; ++i) {
            if (!ReadPair(record, m_bytePairs)) {
                return false;
            }
        }
    }
    return true;
}

std::wostream& LeafRegion_t::Dump(std::wostream& out) const {
    DumpCommon(out);
    out << m_size << L'\t' << static_cast<unsigned>(m_leafByte) << L'\t' << m_leafValue << L'\t' << m_leafWord
        << L'\t';
    for (const BytePair_t& pair : m_bytePairs) {
        out << static_cast<unsigned>(pair.first) << L',' << static_cast<unsigned>(pair.second) << L"; ";
    }
    out << L'\t';
    for (const Subfile_t& subfile : m_subfiles) {
        out << subfile.name << L',' << subfile.size << L"; ";
    }
    return out << L'\n';
}

}  // namespace tdb
