#include "GPSSIM_Unit.h"

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <system_error>

namespace gpssim {

namespace fs = std::filesystem;

namespace {

// The unit's own copy of the file, or nothing when it has none of that name.
std::optional<std::vector<std::uint8_t>> LoadUnitFile(const fs::path& entry, const std::string& name) {
    if (!IsValidUnitFileName(name)) {
        return std::nullopt;
    }
    const fs::path path = FilesFolder(entry) / name;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Frame_t ProductDataFrame(const UnitEntry_t& entry) {
    Writer_t out;
    out.U16(entry.productId).S16(entry.softwareVersion);
    for (const std::string& description : entry.descriptions) {
        out.Text(description);
    }
    return out.Frame(id::ProductData);
}

Frame_t ProtocolsFrame(const std::string& protocols) {
    Writer_t out;
    for (const ProtocolToken_t& token : ParseProtocols(protocols)) {
        out.U8(static_cast<std::uint8_t>(token.tag)).U16(token.number);
    }
    return out.Frame(id::Protocols);
}

Frame_t TimeDataFrame(const UnitTime_t& time) {
    Writer_t out;
    out.U8(time.month).U8(time.day).U16(time.year).U16(time.hour).U8(time.minute).U8(time.second);
    return out.Frame(id::TimeData);
}

Frame_t InventoryFrame(const std::vector<InventoryItem_t>& items) {
    Writer_t out;
    for (const InventoryItem_t& item : items) {
        out.U8(item.first).U8(0).U16(item.number).U32(item.flags);
        out.FixedText(item.text1, 13).FixedText(item.text2, 13).Text(item.text3);
    }
    return out.Frame(id::Inventory);
}

Frame_t RegionInfoFrame(const RegionInfo_t& info) {
    Writer_t out;
    out.U16(info.first).U16(info.second).U32(info.third);
    if (info.trailing) {
        out.U8(*info.trailing);
    }
    return out.Frame(id::RegionInfo);
}

Frame_t FileErrorFrame(std::uint16_t code, const std::string& text) {
    Writer_t out;
    out.U16(code).Text(text);
    return out.Frame(id::FileError);
}

UnitTime_t UnitClock(const UnitEntry_t& entry) {
    if (entry.time) {
        return *entry.time;
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    return UnitTime_t{static_cast<std::uint16_t>(utc.tm_year + 1900), static_cast<std::uint8_t>(utc.tm_mon + 1),
                      static_cast<std::uint8_t>(utc.tm_mday),         static_cast<std::uint8_t>(utc.tm_hour),
                      static_cast<std::uint8_t>(utc.tm_min),          static_cast<std::uint8_t>(utc.tm_sec)};
}

Unit_t::Unit_t(fs::path entry) : m_entry(std::move(entry)) {}

bool Unit_t::IsPlugged() const {
    std::error_code error;
    return fs::exists(m_entry, error);
}

void Unit_t::Receive(const Frame_t& frame) {
    const std::optional<UnitEntry_t> entry = ReadEntry(m_entry);
    if (!entry) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    Trace(*entry, "pc  ", frame);
    Answer(*entry, frame);
}

std::optional<Frame_t> Unit_t::Send() {
    const std::optional<UnitEntry_t> entry = ReadEntry(m_entry);
    if (!entry) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (;;) {
        std::optional<Frame_t> frame;
        if (!m_pending.empty()) {
            frame = std::move(m_pending.front());
            m_pending.pop_front();
        } else if (m_file) {
            frame = NextFileFrame(*entry);
        }
        if (!frame) {
            return std::nullopt;
        }
        if (entry->faults.silent.count(frame->id) == 0) {
            Trace(*entry, "unit", *frame);
            return frame;
        }
    }
}

void Unit_t::Queue(const UnitEntry_t& entry, Frame_t frame) {
    if (entry.faults.noise) {
        m_pending.push_back(Frame_t{*entry.faults.noise, {}});
    }
    m_pending.push_back(std::move(frame));
}

void Unit_t::Answer(const UnitEntry_t& entry, const Frame_t& frame) {
    switch (frame.id) {
    case id::ProductRequest:
        Queue(entry, ProductDataFrame(entry));
        if (entry.protocols) {
            Queue(entry, ProtocolsFrame(*entry.protocols));
        }
        break;
    case id::Command: {
        Reader_t in(frame.data);
        const std::uint16_t command = in.U16();
        if (in.Ok()) {
            AnswerCommand(entry, command);
        }
        break;
    }
    case id::UnitNameRequest:
        if (entry.unitName) {
            Queue(entry, Writer_t().Text(*entry.unitName).Frame(id::UnitName));
        }
        break;
    case id::FileRequest: AnswerFileRequest(entry, frame); break;
    default: break;  // the data request 28 and whatever the unit does not know
    }
}

void Unit_t::AnswerCommand(const UnitEntry_t& entry, std::uint16_t command) {
    switch (command) {
    case 0:
        m_pending.clear();
        m_file.reset();
        break;
    case 5: Queue(entry, TimeDataFrame(UnitClock(entry))); break;
    case 14: Queue(entry, Writer_t().U32(entry.unitId).Frame(id::UnitId)); break;
    case 63:
        if (entry.regionInfo) {
            Queue(entry, RegionInfoFrame(*entry.regionInfo));
        }
        break;
    case 151: Queue(entry, InventoryFrame(entry.inventory)); break;
    case 644:
        if (entry.initFix) {
            Queue(entry, Writer_t().U8(entry.initFix->first).U8(entry.initFix->second).U16(entry.initFix->value)
                             .Frame(id::InitFix));
        }
        break;
    case 685:
        if (entry.disconnectTimeout) {
            Queue(entry, Writer_t().U32(*entry.disconnectTimeout).Frame(id::DisconnectTimeout));
        }
        break;
    default: break;
    }
}

void Unit_t::AnswerFileRequest(const UnitEntry_t& entry, const Frame_t& frame) {
    Reader_t in(frame.data);
    const std::uint16_t direction = in.U16();
    in.U16();  // the selectors choose nothing here
    in.U16();
    const std::string name = in.Text();
    m_file.reset();
    if (entry.faults.fileError) {
        Queue(entry, FileErrorFrame(entry.faults.fileError->code, entry.faults.fileError->text));
        return;
    }
    std::optional<std::vector<std::uint8_t>> content;
    if (in.Ok() && direction == 0) {
        content = LoadUnitFile(m_entry, name);
    }
    if (!content) {
        Queue(entry, FileErrorFrame(FileNotFoundCode, std::string()));
        return;
    }
    const std::uint32_t count = static_cast<std::uint32_t>((content->size() + FileDataSize - 1) / FileDataSize);
    Queue(entry, Writer_t().U32(count).Frame(id::FileCount));
    if (count > 0) {
        m_file = FileStream_t{std::move(*content), 0, 0, entry.faults.firstSequence.value_or(0), false, {}};
    }
}

std::optional<Frame_t> Unit_t::NextFileFrame(const UnitEntry_t& entry) {
    FileStream_t& file = *m_file;
    if (file.repeatDue) {
        file.repeatDue = false;
        Frame_t again{id::FileData, file.last};
        if (file.offset >= file.content.size()) {
            m_file.reset();
        }
        return again;
    }
    if (entry.faults.fileAbortAfter && file.sent >= *entry.faults.fileAbortAfter) {
        m_file.reset();
        return FileErrorFrame(TransferAbortedCode, "Transfer aborted");
    }
    const std::size_t size = std::min(FileDataSize, file.content.size() - file.offset);
    Writer_t out;
    out.U8(file.sequence).Bytes(file.content.data() + file.offset, size);
    file.offset += size;
    file.last = out.Get();
    ++file.sent;
    ++file.sequence;  // wraps from 255 to 0
    file.repeatDue = entry.faults.repeatData == file.sent;
    Frame_t frame = out.Frame(id::FileData);
    if (file.offset >= file.content.size() && !file.repeatDue) {
        m_file.reset();
    }
    return frame;
}

void Unit_t::Trace(const UnitEntry_t& entry, const char* who, const Frame_t& frame) const {
    if (!entry.trace) {
        return;
    }
    std::ofstream out(TracePath(m_entry), std::ios::app);
    out << who << ' ' << frame.id << ": " << HexLine(frame.data) << "\n";
}

}  // namespace gpssim
