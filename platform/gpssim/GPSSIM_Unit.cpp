/*
 * Plays the device behind the link: it takes one frame at a time from the PC and works out what
 * the unit says back. Receive hands a frame to Answer, which changes the unit's state and queues
 * replies in m_pending; Send takes them out one by one and, once the queue is empty, cuts the next
 * block from the file being sent. A transfer into memory, a record upload and a file download each
 * live in an optional member that exists only while that transfer runs. Receive and Send hold
 * m_lock while they touch this state. Both load the entry anew for each call, so faults and
 * answers can change during a session.
 */
#include "GPSSIM_Unit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // symlink_status does not follow a link, so a name that is itself a symbolic link is refused,
    // as are folders and missing files.
    if (!fs::is_regular_file(fs::symlink_status(path, error))) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // An empty file gives an empty vector, not nullopt: the requester then hears a count of 0
    // instead of an error.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The record type that follows A901 in the list, if the unit lists one.
std::optional<std::uint16_t> AvdRecordType(const UnitEntry_t& entry) {
    if (!entry.protocols) {
        return std::nullopt;
    }
    const std::vector<ProtocolToken_t> tokens = ParseProtocols(*entry.protocols);
    // Comparing i + 1 with the size keeps an empty list from wrapping below zero and leaves an
    // A901 at the very end without a match. For A901 followed by D902 the result is 902.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].tag == 'A' && tokens[i].number == 901 && tokens[i + 1].tag == 'D') {
            return tokens[i + 1].number;
        }
    }
    return std::nullopt;
}

// The part that D901 and D902 share; D902Frame appends its further fields to the same writer.
Writer_t& AvdFields(Writer_t& out, std::uint32_t unitId, const AvdInfo_t& info) {
    out.U32(unitId).U32(info.unitIdOffset).U32(info.partNumberOffset);
    return out.Bytes(info.partNumber.data(), info.partNumber.size()).U8(info.region);
}

// Writes all of the bytes at the offset; false when the file refuses.
bool WriteAt(int file, const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    // pwrite may take fewer bytes than asked, so the loop moves on by what was written. A result
    // of 0 counts as failure, or the loop would never end; a size of 0 succeeds without a write.
    while (size > 0) {
        const ssize_t written = ::pwrite(file, bytes, size, static_cast<off_t>(offset));
        if (written <= 0) {
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

Frame_t RegionStatusFrame(std::uint16_t status) { return Writer_t().U16(status).Frame(id::RegionStatus); }

}  // namespace

Frame_t D901Frame(std::uint32_t unitId, const AvdInfo_t& info) {
    Writer_t out;
    return AvdFields(out, unitId, info).Frame(id::UnitId);
}

Frame_t D902Frame(std::uint32_t unitId, const AvdInfo_t& info, const std::vector<Taws_t>& taws) {
    Writer_t out;
    AvdFields(out, unitId, info);
    // The frame carries MaxTaws fields whatever the entry lists: missing ones are filled from a
    // default Taws_t, surplus ones are left out, and a field without a region gets 0xFF.
    for (std::size_t i = 0; i < MaxTaws; ++i) {
        const Taws_t field = i < taws.size() ? taws[i] : Taws_t{};
        out.Field(field.partNumber, 9).U8(field.region.value_or(0xFF));
    }
    return out.Frame(id::UnitId);
}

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
    // The hour takes two bytes while minute and second take one each, which makes 8 bytes in all.
    out.U8(time.month).U8(time.day).U16(time.year).U16(time.hour).U8(time.minute).U8(time.second);
    return out.Frame(id::TimeData);
}

Frame_t InventoryFrame(const std::vector<InventoryItem_t>& items) {
    Writer_t out;
    for (const InventoryItem_t& item : items) {
        // The first two texts have a fixed width but the third does not, so an item's start is
        // found only by reading those before it.
        out.U8(item.first).U8(0).U16(item.number).U32(item.flags);
        out.FixedText(item.text1, 13).FixedText(item.text2, 13).Text(item.text3);
    }
    return out.Frame(id::Inventory);
}

Frame_t RegionInfoFrame(const RegionInfo_t& info) {
    Writer_t out;
    out.U16(info.first).U16(info.second).U32(info.third);
    // The last byte is sent only when the entry has one, so the data is 8 or 9 bytes long.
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

// A time given in the entry wins and stands still between requests; otherwise the host's clock is
// used, in UTC.
UnitTime_t UnitClock(const UnitEntry_t& entry) {
    if (entry.time) {
        return *entry.time;
    }
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and January.
    return UnitTime_t{static_cast<std::uint16_t>(utc.tm_year + 1900), static_cast<std::uint8_t>(utc.tm_mon + 1),
                      static_cast<std::uint8_t>(utc.tm_mday),         static_cast<std::uint8_t>(utc.tm_hour),
                      static_cast<std::uint8_t>(utc.tm_min),          static_cast<std::uint8_t>(utc.tm_sec)};
}

Unit_t::Unit_t(fs::path entry) : m_entry(std::move(entry)) {}

Unit_t::~Unit_t() {
    // A transfer still open when the unit goes away holds a raw descriptor that nothing else would
    // close.
    if (m_memory && m_memory->file >= 0) {
        ::close(m_memory->file);
    }
}

bool Unit_t::IsPlugged() const {
    // With the error argument a failed lookup reads as unplugged instead of throwing.
    std::error_code error;
    return fs::exists(m_entry, error);
}

// Parses the entry only when its stamp has changed. Callers get a shared pointer, so a snapshot in
// use stays valid after another call replaces the cache. Null means the entry is gone or could not
// be read; the old cache is then left as it was.
std::shared_ptr<const UnitEntry_t> Unit_t::Load() const {
    struct stat status {};
    if (::stat(m_entry.c_str(), &status) != 0) {
        return nullptr;
    }
    // The stamp is taken before the entry is read: a change between the two leaves an old stamp in
    // the cache, and the next call reads again. The change time also catches an edit that kept
    // size and modification time.
    const Stamp_t stamp{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
                        static_cast<std::uint64_t>(status.st_size),
                        std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec,
                        std::int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec};
    std::lock_guard<std::mutex> hold(m_cacheLock);
    if (!m_cached || !(stamp == m_stamp)) {
        std::optional<UnitEntry_t> entry = ReadEntry(m_entry);
        if (!entry) {
            return nullptr;
        }
        m_cached = std::make_shared<const UnitEntry_t>(std::move(*entry));
        m_stamp = stamp;
    }
    return m_cached;
}

void Unit_t::Receive(const Frame_t& frame) {
    // One snapshot serves the whole frame, so a change to the entry cannot split an answer.
    // Without an entry the frame is dropped and no state changes.
    const std::shared_ptr<const UnitEntry_t> entry = Load();
    if (!entry) {
        return;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    Trace(*entry, "pc  ", frame);
    Answer(*entry, frame);
}

std::optional<Frame_t> Unit_t::Send() {
    const std::shared_ptr<const UnitEntry_t> entry = Load();
    if (!entry) {
        return std::nullopt;
    }
    std::lock_guard<std::mutex> hold(m_lock);
    for (;;) {
        std::optional<Frame_t> frame;
        // Queued frames go before file blocks; this is what puts the block count on the line ahead
        // of the first block.
        if (!m_pending.empty()) {
            frame = std::move(m_pending.front());
            m_pending.pop_front();
        } else if (m_file) {
            frame = NextFileFrame(*entry);
        }
        if (!frame) {
            return std::nullopt;
        }
        // A silenced frame has already left the queue or advanced the file, so it is lost for
        // good, and the loop goes on to the next one. It does not reach the trace either.
        if (entry->faults.silent.count(frame->id) == 0) {
            Trace(*entry, "unit", *frame);
            return frame;
        }
    }
}

void Unit_t::Queue(const UnitEntry_t& entry, Frame_t frame) {
    // The noise frame has no data and precedes each queued frame. File blocks do not pass through
    // here, so they go out without it.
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
        // A command too short to hold its number is ignored.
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
    case id::RegionStart: StartRegion(entry, frame); break;
    case id::Data: TakeData(entry, frame); break;
    case id::RegionComplete:
        // Closes a region transfer only; an aviation transfer ends with TransferComplete below.
        if (m_memory && m_memory->kind == Memory_t::Region) {
            EndMemory(entry);
        }
        break;
    case id::TransferComplete:
        // One id ends two kinds of transfer, and an open aviation transfer takes precedence over a
        // record upload.
        if (m_memory && m_memory->kind == Memory_t::Avd) {
            EndMemory(entry);
        } else if (m_upload) {
            EndUpload(frame);
        }
        break;
    case id::Records:
        // Ignored while a memory transfer is open. Otherwise a new count replaces an upload
        // already running, along with the frames it had gathered.
        if (!m_memory) {
            Reader_t in(frame.data);
            const std::uint16_t count = in.U16();
            if (in.Ok()) {
                m_upload = Records_t{count, {}};
            }
        }
        break;
    default: {  // user records, the image packets, the data request 28 and whatever the unit does not know
        // During an upload each frame that reaches this case is stored as a record, so image
        // packets get no answer until the upload ends.
        if (m_upload) {
            m_upload->frames.push_back(frame);
            break;
        }
        std::vector<Frame_t> answers;
        if (AnswerImage(m_image, m_entry, frame, answers, entry.faults.imageEndAfter)) {
            for (Frame_t& answer : answers) {
                Queue(entry, std::move(answer));
            }
        }
        break;
    }
    }
}

// What the records are is known only from this closing frame, which is why they are gathered first
// and saved here. The upload is dropped even when the kind is unreadable or is not a records
// command.
void Unit_t::EndUpload(const Frame_t& frame) {
    Reader_t in(frame.data);
    const std::uint16_t kind = in.U16();
    if (in.Ok() && IsRecordsCommand(kind)) {
        SaveRecords(m_entry, kind, *m_upload);
    }
    m_upload.reset();
}

void Unit_t::ReplayRecords(const UnitEntry_t& entry, std::uint16_t kind) {
    // With nothing stored the PC still gets a complete exchange: a count of 0, then the
    // completion. Three stored frames make five queued ones.
    const Records_t records = LoadRecords(m_entry, kind).value_or(Records_t{});
    Queue(entry, Writer_t().U16(records.count).Frame(id::Records));
    for (const Frame_t& frame : records.frames) {
        Queue(entry, frame);
    }
    Queue(entry, Writer_t().U16(kind).Frame(id::TransferComplete));
}

void Unit_t::StartRegion(const UnitEntry_t& entry, const Frame_t& frame) {
    Reader_t in(frame.data);
    const auto region = static_cast<std::int16_t>(in.U16());
    if (!in.Ok()) {
        return;
    }
    // Comes after the length check, so a malformed start leaves a running transfer alone, and
    // before the open, because m_memory holds one descriptor at a time.
    EndMemory(entry);
    // No memory is opened on this path, so the data packets that follow are ignored.
    if (entry.faults.regionStatus) {
        Queue(entry, RegionStatusFrame(*entry.faults.regionStatus));
        return;
    }
    // O_TRUNC makes each upload start from an empty file, so nothing of a longer earlier one
    // remains behind the new data.
    const int file = ::open(RegionPath(m_entry, region).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        Queue(entry, RegionStatusFrame(RegionAbortedStatus));  // a unit whose memory fails refuses
        return;
    }
    m_memory = Memory_t{Memory_t::Region, file, 0};
    Queue(entry, RegionStatusFrame(0));
}

void Unit_t::PrepareAvd(const UnitEntry_t& entry) {
    EndMemory(entry);
    const std::uint16_t answer = entry.faults.prepareAnswer.value_or(id::TransferComplete);
    // With any other answer m_memory stays empty, and TakeData then ignores the blocks.
    if (answer == id::TransferComplete) {
        const int file = ::open(AvdPath(m_entry).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file >= 0) {
            m_memory = Memory_t{Memory_t::Avd, file, 0};
        }
    }
    Queue(entry, Writer_t().U16(answer).Frame(id::Command));
}

void Unit_t::TakeData(const UnitEntry_t& entry, const Frame_t& frame) {
    if (!m_memory) {
        return;  // no transfer in progress: ignored
    }
    const bool region = m_memory->kind == Memory_t::Region;
    const Frame_t refusal = region ? RegionStatusFrame(RegionAbortedStatus) : Frame_t{id::AvdAbort, {}};
    // The count covers packets already written: with a value of 3, three are stored and the fourth
    // is refused.
    if (entry.faults.dataAbortAfter && m_memory->packets >= *entry.faults.dataAbortAfter) {
        EndMemory(entry, refusal);
        return;
    }
    Reader_t in(frame.data);
    const std::uint32_t offset = in.U32();
    // The min keeps the subtraction from wrapping when the data is shorter than the 4-byte offset;
    // the size is then 0 and in.Ok() below fails.
    const std::size_t size = frame.data.size() - std::min<std::size_t>(frame.data.size(), 4);
    // The offset of the last byte, in 64 bits so that it cannot wrap. Offset 0xFFF0 with 16 bytes
    // ends at 0xFFFF, inside its block; with 17 it ends at 0x10000 and is refused. An empty packet
    // counts as ending where it starts.
    const std::uint64_t last = std::uint64_t{offset} + size - (size == 0 ? 0 : 1);
    // A region packet stays within one 64 KB block; an aviation block is 128 bytes.
    const bool fits = region ? (offset >> 16) == (last >> 16) && last <= 0xFFFFFFFFu : size == AvdBlockSize;
    // in.Ok() must be tested first: only then are there 4 bytes to step over. A refusal also ends
    // the transfer, so later packets are ignored without another refusal.
    if (!in.Ok() || !fits || !WriteAt(m_memory->file, frame.data.data() + 4, size, offset)) {
        EndMemory(entry, refusal);
        return;
    }
    ++m_memory->packets;
}

// May be called with no transfer open, as the start of a new one does. A refusal is queued whether
// or not there was something to close.
void Unit_t::EndMemory(const UnitEntry_t& entry, std::optional<Frame_t> refusal) {
    if (m_memory) {
        ::close(m_memory->file);
        m_memory.reset();
    }
    if (refusal) {
        Queue(entry, std::move(*refusal));
    }
}

Frame_t Unit_t::UnitIdFrame(const UnitEntry_t& entry) const {
    // The form of the answer follows the record type the unit's own protocol list announces;
    // without 901 or 902 there the PC gets the bare unit id.
    const std::optional<std::uint16_t> record = AvdRecordType(entry);
    const AvdInfo_t info = entry.avdInfo.value_or(AvdInfo_t{});
    if (record == 901) {
        return D901Frame(entry.unitId, info);
    }
    if (record == 902) {
        return D902Frame(entry.unitId, info, entry.taws);
    }
    return Writer_t().U32(entry.unitId).Frame(id::UnitId);
}

void Unit_t::AnswerCommand(const UnitEntry_t& entry, std::uint16_t command) {
    switch (command) {
    case 0:
        // The fault keeps only the outgoing side alive: queued frames and the file still go out,
        // while an upload or a memory transfer ends either way.
        if (!entry.faults.ignoreAbort) {
            m_pending.clear();
            m_file.reset();
        }
        m_upload.reset();
        EndMemory(entry);
        break;
    case 5: Queue(entry, TimeDataFrame(UnitClock(entry))); break;
    case 13: PrepareAvd(entry); break;
    case 14: Queue(entry, UnitIdFrame(entry)); break;
    case 63:
        // Here, as for the other optional values, a unit whose entry lacks the value sends nothing
        // back.
        if (entry.regionInfo) {
            Queue(entry, RegionInfoFrame(*entry.regionInfo));
        }
        break;
    case 32:
        for (Frame_t& frame : ScreenFrames(m_entry)) {
            Queue(entry, std::move(frame));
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
    default:
        if (IsRecordsCommand(command)) {
            ReplayRecords(entry, command);
        }
        break;
    }
}

void Unit_t::AnswerFileRequest(const UnitEntry_t& entry, const Frame_t& frame) {
    Reader_t in(frame.data);
    const std::uint16_t direction = in.U16();
    in.U16();  // the selectors choose nothing here
    in.U16();
    const std::string name = in.Text();
    // A new request ends the file being sent even if it fails itself. Blocks are cut only on
    // demand, so none of the old file is left in the queue.
    m_file.reset();
    if (entry.faults.fileError) {
        Queue(entry, FileErrorFrame(entry.faults.fileError->code, entry.faults.fileError->text));
        return;
    }
    std::optional<std::vector<std::uint8_t>> content;
    // A truncated request, another direction and a missing file all end in the same not-found
    // answer.
    if (in.Ok() && direction == 0) {
        content = LoadUnitFile(m_entry, name);
    }
    if (!content) {
        Queue(entry, FileErrorFrame(FileNotFoundCode, std::string()));
        return;
    }
    // Rounds up: one byte more than FileDataSize makes 2 blocks, and an empty file makes 0.
    const std::uint32_t count = static_cast<std::uint32_t>((content->size() + FileDataSize - 1) / FileDataSize);
    Queue(entry, Writer_t().U32(count).Frame(id::FileCount));
    // An empty file opens no stream, so NextFileFrame can rely on at least one byte being left
    // when no repeat is due.
    if (count > 0) {
        m_file = FileStream_t{std::move(*content), 0, 0, entry.faults.firstSequence.value_or(0), false, {}};
    }
}

std::optional<Frame_t> Unit_t::NextFileFrame(const UnitEntry_t& entry) {
    // This reference dies with m_file.reset(), so each path below resets only once it has finished
    // with it.
    FileStream_t& file = *m_file;
    // The repeat carries the same bytes, sequence number included, and moves neither offset nor
    // count. If it was the last block, the stream was kept open just for this and ends now.
    if (file.repeatDue) {
        file.repeatDue = false;
        Frame_t again{id::FileData, file.last};
        if (file.offset >= file.content.size()) {
            m_file.reset();
        }
        return again;
    }
    // With a value of 2, two blocks go out and the error takes the place of the third. A file that
    // ends sooner is not aborted.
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
    // Compared after the count went up, so a value of 2 repeats the second block; an unset value
    // equals no count.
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
    // Opened to append and closed again for each frame, so the trace on disk is up to date after
    // every one. The callers hold m_lock, which keeps the lines whole and in order.
    std::ofstream out(TracePath(m_entry), std::ios::app);
    out << who << ' ' << frame.id << ": " << HexLine(frame.data) << "\n";
}

}  // namespace gpssim
