/*
 * Stores a simulated unit's images, category names and screen as files, and answers image packets
 * from them. The Put functions code a value with Writer_t and hand it to WriteAll; the readers
 * take the same fields back in the same order, so a change on one side needs the matching change
 * on the other. Nothing is cached: AnswerImage goes back to the files for each list, name or
 * transfer start. A transfer spans many calls and its state lives in the caller's ImageSession_t:
 * 881 opens it, 884 to 887 move the data and 883 closes it.
 */
#include "GPSSIM_Images.h"

#include "GPSSIM_Entry.h"
#include "GLO_Exception.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace gpssim {

namespace fs = std::filesystem;

namespace {

fs::path ImagesFolder(const fs::path& entry) { return FilesFolder(entry) / "images"; }

fs::path ImagePath(const fs::path& entry, std::uint16_t id)
{
    return ImagesFolder(entry) / (std::to_string(id) + ".img");
}

// A file that is missing or cannot be opened gives an empty vector, which the callers take as
// nothing stored.
std::vector<std::uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes go to a ".new" file beside the target, which is then renamed over it, so a write that
// throws here leaves the old file in place. The inner block closes the stream before the rename.
void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    const fs::path temp = path.string() + ".new";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            throw glo::Exception_t(__FILE__, __LINE__, L"cannot write the simulated unit's image");
        }
    }
    fs::rename(temp, path);
}

// The file holds id and name pairs without a count, so the loop reads until the reader runs out
// and drops the pair that failed. With no file the map is empty.
std::map<std::uint8_t, std::string> Categories(const fs::path& entry)
{
    std::map<std::uint8_t, std::string> categories;
    const std::vector<std::uint8_t> bytes = ReadAll(ImagesFolder(entry) / "categories");
    Reader_t in(bytes);
    for (;;) {
        const std::uint8_t id = in.U8();
        std::string name = in.Text();
        if (!in.Ok()) {
            break;
        }
        categories[id] = name;
    }
    return categories;
}

std::vector<SimImage_t> Images(const fs::path& entry)
{
    std::vector<SimImage_t> images;
    std::error_code error;
    for (const auto& file : fs::directory_iterator(ImagesFolder(entry), error)) {
        // The categories and screen files lie in the same folder, and std::stoul would throw on
        // their names.
        if (file.path().extension() == ".img") {
            const auto image = ReadImage(entry, static_cast<std::uint16_t>(std::stoul(file.path().stem().string())));
            if (image) {
                images.push_back(*image);
            }
        }
    }
    // Directory order is unspecified; sorting gives the image list a fixed one.
    std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return images;
}

// Rows come from bytes 4 and 5, bytes per row from 8 and 9, low byte first: 64, 0 in both places
// gives 64 * 64 = 4096. Rows are signed, so a negative count gives 0 instead of wrapping to a huge
// size.
std::size_t PixelBytes(const std::array<std::uint8_t, 16>& d)
{
    const auto rows = static_cast<std::int16_t>(d[4] | (d[5] << 8));
    const std::size_t bytesPerRow = static_cast<std::size_t>(d[8] | (d[9] << 8));
    return rows > 0 ? static_cast<std::size_t>(rows) * bytesPerRow : 0;
}

// Byte 1 is the bits per pixel: 8 gives 1 << 8 = 256 entries, while more than 8 gives the 3 masks
// of direct colour.
std::size_t PaletteEntries(const std::array<std::uint8_t, 16>& d) { return d[1] <= 8 ? (std::size_t{1} << d[1]) : 3; }

}  // namespace

// The palette is preceded by its length but the pixels are not: they run to the end of the file
// and so must stay last.
void PutImage(const fs::path& entry, const SimImage_t& image)
{
    Writer_t out;
    out.U16(image.id).U8(image.flag).U8(image.category).Text(image.name);
    out.Bytes(image.description.data(), image.description.size());
    out.U32(static_cast<std::uint32_t>(image.palette.size())).Bytes(image.palette.data(), image.palette.size());
    out.Bytes(image.pixels.data(), image.pixels.size());
    WriteAll(ImagePath(entry, image.id), out.Get());
}

std::optional<SimImage_t> ReadImage(const fs::path& entry, std::uint16_t id)
{
    const std::vector<std::uint8_t> bytes = ReadAll(ImagePath(entry, id));
    if (bytes.empty()) {
        return std::nullopt;
    }
    Reader_t in(bytes);
    SimImage_t image;
    image.id = in.U16();
    image.flag = in.U8();
    image.category = in.U8();
    image.name = in.Text();
    for (auto& b : image.description) {
        b = in.U8();
    }
    const std::uint32_t paletteSize = in.U32();
    for (std::uint32_t k = 0; k < paletteSize && in.Ok(); ++k) {
        image.palette.push_back(in.U8());
    }
    // This must come before the offset below: once every read has succeeded, the header lies
    // within the bytes and the iterator stays in range.
    if (!in.Ok()) {
        throw glo::Exception_t(__FILE__, __LINE__, L"a damaged image of the simulated unit");
    }
    // A name of 5 letters and a palette of 1024 bytes put the pixels at 4 + 5 + 1 + 16 + 4 + 1024
    // = 1054; the 1 is the byte that ends the name.
    const std::size_t header = 4 + image.name.size() + 1 + 16 + 4 + paletteSize;
    image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(header), bytes.end());
    return image;
}

void PutImageCategory(const fs::path& entry, std::uint8_t id, const std::string& name)
{
    std::map<std::uint8_t, std::string> categories = Categories(entry);
    categories[id] = name;
    Writer_t out;
    for (const auto& [key, text] : categories) {
        out.U8(key).Text(text);
    }
    WriteAll(ImagesFolder(entry) / "categories", out.Get());
}

void PutScreen(const fs::path& entry, const SimScreen_t& screen)
{
    Writer_t out;
    out.U8(screen.layout).Bytes(screen.flags.data(), 4);
    out.U32(screen.bytesPerRow).U32(screen.bitsPerPixel).U32(screen.pixelsPerRow).U32(screen.rows);
    out.Bytes(screen.translation.data(), 16);
    out.U32(static_cast<std::uint32_t>(screen.colours.size())).Bytes(screen.colours.data(), screen.colours.size());
    out.U32(screen.pieceSize).U8(screen.backwards ? 1 : 0);
    // All ones means that no piece is left out; the index of a piece never gets that high.
    out.U32(screen.leaveOut ? static_cast<std::uint32_t>(*screen.leaveOut) : 0xFFFFFFFFu);
    out.U32(static_cast<std::uint32_t>(screen.raw.size())).Bytes(screen.raw.data(), screen.raw.size());
    WriteAll(ImagesFolder(entry) / "screen", out.Get());
}

std::vector<Frame_t> ScreenFrames(const fs::path& entry)
{
    const std::vector<std::uint8_t> bytes = ReadAll(ImagesFolder(entry) / "screen");
    if (bytes.empty()) {
        return {};
    }
    Reader_t in(bytes);
    SimScreen_t s;
    s.layout = in.U8();
    for (auto& f : s.flags) {
        f = in.U8();
    }
    s.bytesPerRow = in.U32();
    s.bitsPerPixel = in.U32();
    s.pixelsPerRow = in.U32();
    s.rows = in.U32();
    for (auto& t : s.translation) {
        t = in.U8();
    }
    for (std::uint32_t n = in.U32(); n > 0 && in.Ok(); --n) {
        s.colours.push_back(in.U8());
    }
    // A size of 0 would keep the piece loop below from ever moving on.
    s.pieceSize = std::max<std::uint32_t>(in.U32(), 1);
    s.backwards = in.U8() != 0;
    const std::uint32_t leaveOut = in.U32();
    for (std::uint32_t n = in.U32(); n > 0 && in.Ok(); --n) {
        s.raw.push_back(in.U8());
    }
    if (!in.Ok()) {
        throw glo::Exception_t(__FILE__, __LINE__, L"a damaged screen of the simulated unit");
    }
    const auto tag = [&](Writer_t& w, std::uint32_t value) -> Writer_t& {
        switch (s.layout) {
        case 0: return w.U16(static_cast<std::uint16_t>(value));
        case 1: return w.U8(static_cast<std::uint8_t>(value));
        default: return w.U32(value);
        }
    };
    std::vector<Frame_t> frames;
    Writer_t header;
    tag(header, 0);
    // The compact header widens each flag byte to 16 bits, cuts the sizes to 16 bits (70000 would
    // go out as 4464) and has no translation table.
    if (s.layout <= 1) {
        for (const std::uint8_t f : s.flags) {
            header.U16(f);
        }
        header.U16(static_cast<std::uint16_t>(s.bytesPerRow)).U16(static_cast<std::uint16_t>(s.bitsPerPixel));
        header.U16(static_cast<std::uint16_t>(s.pixelsPerRow)).U16(static_cast<std::uint16_t>(s.rows));
    } else {
        header.Bytes(s.flags.data(), 4).U32(s.bytesPerRow).U32(s.bitsPerPixel).U32(s.pixelsPerRow).U32(s.rows);
        header.Bytes(s.translation.data(), 16);
    }
    frames.push_back(header.Frame(69));
    if (!s.colours.empty()) {
        Writer_t colours;
        tag(colours, 2).U32(0).Bytes(s.colours.data(), s.colours.size());
        frames.push_back(colours.Frame(69));
    }
    Writer_t unknown;
    tag(unknown, 7).U32(0).U8(0xEE);
    frames.push_back(unknown.Frame(69));
    std::vector<Frame_t> pieces;
    // Raw data of 450 bytes in pieces of 200 gives offsets 0, 200 and 400, the last with 50 bytes.
    // A piece left out still advances both counters, so those after it keep their true offsets.
    for (std::size_t at = 0, index = 0; at < s.raw.size(); at += s.pieceSize, ++index) {
        const std::size_t n = std::min<std::size_t>(s.pieceSize, s.raw.size() - at);
        if (index == leaveOut) {
            continue;
        }
        Writer_t piece;
        tag(piece, 1).U32(static_cast<std::uint32_t>(at)).Bytes(s.raw.data() + at, n);
        pieces.push_back(piece.Frame(69));
    }
    // Only the pieces turn round; the header and colours still go first. leaveOut was already
    // matched against the forward order.
    if (s.backwards) {
        std::reverse(pieces.begin(), pieces.end());
    }
    frames.insert(frames.end(), pieces.begin(), pieces.end());
    return frames;
}

// True means that the packet id is known, not that an answer was added: an unknown image or a
// wrong handle is met with silence.
bool AnswerImage(ImageSession_t& session, const fs::path& entry, const Frame_t& frame, std::vector<Frame_t>& answers,
                 std::optional<std::uint32_t> endAfter)
{
    Reader_t in(frame.data);
    switch (frame.id) {
    case 888: {
        Writer_t out;
        for (const auto& [id, name] : Categories(entry)) {
            out.U8(id);
        }
        answers.push_back(out.Frame(889));
        return true;
    }
    case 890: {
        const std::uint8_t id = in.U8();
        const auto categories = Categories(entry);
        const auto found = categories.find(id);
        answers.push_back(Writer_t().Text(found != categories.end() ? found->second : std::string()).Frame(891));
        return true;
    }
    case 877: {
        Writer_t out;
        for (const SimImage_t& image : Images(entry)) {
            out.U16(image.id).U8(image.flag).U8(image.category);
        }
        answers.push_back(out.Frame(878));
        return true;
    }
    case 875:
    case 879: {
        const auto image = ReadImage(entry, in.U16());
        if (image && frame.id == 875) {
            answers.push_back(Writer_t().Text(image->name).Frame(876));
        } else if (image) {
            answers.push_back(Writer_t().Bytes(image->description.data(), 16).Frame(880));
        }
        return true;
    }
    case 881: {
        // A new start drops whatever an earlier transfer left. The session holds its own copy of
        // the image, so a later change to the file does not reach a running transfer. Image 3 gets
        // handle 0x5003.
        session = ImageSession_t{};
        session.image = ReadImage(entry, in.U16());
        if (session.image) {
            session.handle = 0x5000u + session.image->id;
            answers.push_back(Writer_t().U32(session.handle).Frame(882));
        }
        return true;
    }
    case 886:
        if (session.image && in.U32() == session.handle) {
            Writer_t out;
            out.U32(1);
            std::vector<std::uint8_t> palette = session.image->palette;
            // Cut or padded with zeros to 4 bytes per entry, so that the size fits the description
            // whatever was stored: 1024 bytes for 8 bits per pixel, 12 for direct colour.
            palette.resize(4 * PaletteEntries(session.image->description), 0);
            out.Bytes(palette.data(), palette.size());
            answers.push_back(out.Frame(887));
        }
        return true;
    case 884:
        if (session.image && !session.writing) {
            const std::uint32_t handle = in.U32();
            const auto& pixels = session.image->pixels;
            // An image of 1000 bytes goes out as 400, 400, 200 and then 0 bytes. With endAfter at
            // 500 it is 400, 100 and 0, which looks like a normal end.
            const std::size_t end = std::min<std::size_t>(pixels.size(), endAfter.value_or(pixels.size()));
            const std::size_t n = std::min(ImagePieceSize, end - std::min(session.sent, end));
            Writer_t out;
            out.U32(handle + 1);
            out.Bytes(pixels.data() + session.sent, n);
            session.sent += n;
            answers.push_back(out.Frame(885));
        }
        return true;
    case 887:
        // From here 885 brings data in and 884 requests go unanswered. The first 4 bytes are a
        // handle, the rest is the palette.
        if (session.image && frame.data.size() >= 4) {
            session.writing = true;
            session.palette.assign(frame.data.begin() + 4, frame.data.end());
            answers.push_back(Writer_t().U32(100).Frame(886));
        }
        return true;
    case 885:
        if (session.image && session.writing && frame.data.size() >= 4) {
            const std::uint32_t handle = in.U32();
            session.received.insert(session.received.end(), frame.data.begin() + 4, frame.data.end());
            answers.push_back(Writer_t().U32(handle + 1).Frame(884));
        }
        return true;
    case 883:
        // If the byte count differs from what the stored description gives, the transfer ends and
        // the file stays as it was. Name, category and description are kept from the stored image.
        if (session.image && session.writing && session.received.size() == PixelBytes(session.image->description)) {
            SimImage_t kept = *session.image;
            // Direct colour: the masks are the unit's own, whatever the PC sends.
            if (kept.description[1] <= 8) {
                kept.palette = session.palette;
            }
            kept.pixels = session.received;
            PutImage(entry, kept);
        }
        session = ImageSession_t{};
        return true;
    default: return false;
    }
}

}  // namespace gpssim
