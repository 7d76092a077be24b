#include "tags/tag_update.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/safe_file.h"
#include "tags/code_page_decision.h"
#include "tags/id3v1.h"
#include "tags/id3v2_header.h"
#include "tags/id3v2_writer.h"
#include "tags/probe.h"

namespace tags {

namespace {

UpdateResult Failed(platform::Status status)
{
    UpdateResult r;
    r.outcome = UpdateOutcome::Failed;
    r.status = std::move(status);
    if (r.status.ok())
        r.status = platform::Status::Fail("unknown error");
    return r;
}

UpdateResult Done(UpdateOutcome outcome, std::string note = {})
{
    UpdateResult r;
    r.outcome = outcome;
    r.note = std::move(note);
    return r;
}

// Why a file that a probe found nothing in cannot be read; "" when it is a
// regular file that opens (it just holds no MP3 data).
std::string ReadError(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::strerror(errno);
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0)
        error = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        error = "not a regular file";
    ::close(fd);
    return error;
}

// The record as the file's own probe read it, but for the size a caller
// may have changed: equal means that nothing in the tag is to change.
bool SameTag(const Id3v2Tag& given, const Id3v2Tag& own)
{
    if (given.size == own.size)
        return given == own;
    Id3v2Tag copy = given;
    copy.size = own.size;
    return copy == own;
}

} // namespace

platform::Result<TagLayout> ReadTagLayout(const platform::UpdateFile& file)
{
    TagLayout l;
    l.fileSize = file.identity().size;

    if (l.fileSize >= kId3v1Size) {
        platform::Status st = file.ReadAt(l.fileSize - kId3v1Size, l.oldId3v1);
        if (!st)
            return st;
        l.hasId3v1 = std::memcmp(l.oldId3v1.data(), "TAG", 3) == 0;
    }
    l.audioEnd = l.hasId3v1 ? l.fileSize - kId3v1Size : l.fileSize;

    std::array<std::uint8_t, kId3v2HeaderSize> head{};
    std::size_t headSize =
        static_cast<std::size_t>(std::min<std::uint64_t>(l.fileSize, head.size()));
    if (headSize > 0) {
        platform::Status st = file.ReadAt(0, std::span(head.data(), headSize));
        if (!st)
            return st;
    }
    if (auto header = ParseId3v2Header(ByteSpan(head.data(), headSize))) {
        l.hasId3v2 = true;
        l.version = header->version;
        l.room = header->size;
        const std::uint64_t declaredEnd = kId3v2HeaderSize + std::uint64_t{header->size};
        l.roomInsideFile = declaredEnd <= l.audioEnd;
        // The region as it stands, never into the ID3v1 tag: to measure what
        // of it is understood, and to compare a new tag with.
        const std::uint64_t regionEnd =
            std::max<std::uint64_t>(std::min(declaredEnd, l.audioEnd), kId3v2HeaderSize);
        if (regionEnd > l.fileSize)
            return platform::Status::Fail("the file is shorter than its ID3v2 header", EIO);
        l.region.resize(static_cast<std::size_t>(regionEnd));
        if (platform::Status st = file.ReadAt(0, l.region); !st)
            return st;
        l.understoodEnd = std::clamp<std::uint64_t>(
            UnderstoodTagEnd(ByteSpan(l.region)).value_or(regionEnd), kId3v2HeaderSize, regionEnd);
        l.audioStart = l.understoodEnd;
        if (l.understoodEnd == regionEnd && header->version == 4 &&
            (header->flags & kId3v2Footer) && declaredEnd + kId3v2HeaderSize <= l.audioEnd) {
            // The footer repeats the header; it is part of the tag, not
            // audio, but only when it is really there.
            std::array<std::uint8_t, 3> magic{};
            platform::Status st = file.ReadAt(declaredEnd, magic);
            if (!st)
                return st;
            if (std::memcmp(magic.data(), "3DI", 3) == 0) {
                l.hasFooter = true;
                l.audioStart = declaredEnd + kId3v2HeaderSize;
            }
        }
    }
    return l;
}

const char* UpdateOutcomeName(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::Untouched:
        return "untouched";
    case UpdateOutcome::WrittenInPlace:
        return "written";
    case UpdateOutcome::Rewritten:
        return "rewritten";
    case UpdateOutcome::Failed:
        return "failed";
    }
    return "failed";
}

UpdateResult UpdateTrackTags(const std::string& path, const Id3v1Tag* id3v1, Id3v2Tag* id3v2,
                             const text::TagCodePage& tagCodePage, const UpdateOptions& options)
{
    platform::FileIdentity before;
    int probe = 0;
    std::uint32_t probedRoom = 0;
    std::string probeError;
    // The records as read: the caller's (from its own probe), or ours.
    MpegHeader ownHeader;
    Id3v1Tag ownId3v1 = NewId3v1Tag();
    Id3v2Tag ownId3v2 = NewId3v2Tag();
    const Id3v1Tag* readId3v1 = &ownId3v1;
    const Id3v2Tag* readId3v2 = &ownId3v2;
    if (options.probed) {
        before = options.probed->before;
        probe = options.probed->flags;
        probedRoom = options.probed->id3v2Size;
        readId3v1 = options.probed->id3v1;
        readId3v2 = options.probed->id3v2;
        if (probe == 0)
            probeError = ReadError(path);
    } else {
        auto stat = platform::StatFile(path);
        if (!stat)
            return Failed(stat.error());
        before = *stat;
        ProbeDetails details;
        probe = ProbeTrack(path, ownHeader, ownId3v1, ownId3v2, tagCodePage, &details);
        probedRoom = ownId3v2.size;
        probeError = details.error;
    }
    if (probe == 0) {
        // Either unreadable or not an MP3 file at all; only the first is a
        // failure. A file with no audio frame and no tag is not ours to tag.
        if (!probeError.empty())
            return Failed(platform::Status::Fail("cannot read " + path + ": " + probeError, EIO));
        return Done(UpdateOutcome::Untouched, "no MPEG audio and no tag found; left as it is");
    }
    const bool probedId3v2 = probe & kProbeId3v2;
    const bool probedId3v1 = probe & kProbeId3v1;
    if (!probedId3v2 && !id3v2 && !probedId3v1 && !id3v1)
        return Done(UpdateOutcome::Untouched, "no tag to write or remove");

    auto opened = platform::UpdateFile::Open(path);
    if (!opened)
        return Failed(opened.error());
    platform::UpdateFile& file = *opened;
    // The probe read the file by its name; make sure it read this file as it
    // is now.
    if (platform::Status st = file.CheckUnchanged(before); !st)
        return Failed(st);
    auto layoutResult = ReadTagLayout(file);
    if (!layoutResult)
        return Failed(layoutResult.error());
    const TagLayout& layout = *layoutResult;
    if (layout.hasId3v2 != probedId3v2 || layout.hasId3v1 != probedId3v1 ||
        (layout.hasId3v2 && layout.room != probedRoom))
        return Failed(platform::Status::Fail(
            "cannot update " + path + ": another program changed it meanwhile", EAGAIN));
    if (layout.hasId3v2 && (layout.version < 2 || layout.version > 4))
        // The frames of a version nobody defined cannot be read, so they
        // cannot be carried; writing over them would destroy them.
        return Failed(platform::Status::Fail(
            "the ID3v2 tag of " + path + " is of version 2." + std::to_string(layout.version) +
                ", which cannot be read; left as it is",
            EINVAL));

    UpdateResult done;
    // The one code page the ID3v1 texts are written in.
    const text::CodePage id3v1Page =
        id3v1 ? Id3v1CodePage(*id3v1, tagCodePage) : text::CodePage::Iso8859_1;
    if (id3v1)
        done.losses = Id3v1Losses(*id3v1, id3v1Page);

    // A part whose record is what the file already holds is left exactly as
    // it stands, bytes the reader passed over included.
    const bool keepId3v2 =
        id3v2 && layout.hasId3v2 && readId3v2 && SameTag(*id3v2, *readId3v2);
    bool keepId3v1 = id3v1 && layout.hasId3v1 && readId3v1 && *id3v1 == *readId3v1;
    std::optional<Id3v1Block> id3v1Block;
    if (id3v1 && !keepId3v1) {
        id3v1Block = EncodeId3v1(*id3v1, id3v1Page);
        if (layout.hasId3v1 && *id3v1Block == layout.oldId3v1) {
            keepId3v1 = true;
            id3v1Block.reset();
        }
    }
    if (keepId3v1)
        done.losses.clear(); // the block stays as it is: nothing new is stored

    // The ID3v2 part: kept; in place when the new frames fit the room the
    // old tag really had (its frames and padding up to the first byte that
    // is not understood, no footer behind it); otherwise a rewrite, which
    // also removes a tag or adds one. Bytes of the old region that were not
    // understood stay behind the new tag, either way.
    const std::uint64_t room =
        layout.audioStart > kId3v2HeaderSize ? layout.audioStart - kId3v2HeaderSize : 0;
    bool rewrite = false;
    bool writeId3v2InPlace = false;
    if (keepId3v2) {
        id3v2->size = layout.room;
    } else if (layout.hasId3v2) {
        if (!id3v2) {
            rewrite = true;
        } else if (room > 0 && !layout.hasFooter && TagSize(*id3v2) <= room) {
            writeId3v2InPlace = true;
        } else {
            rewrite = true;
        }
    } else if (id3v2) {
        rewrite = true;
    }

    ByteBuffer id3v2Bytes;
    if (id3v2 && !keepId3v2) {
        if (writeId3v2InPlace) {
            id3v2->size = static_cast<std::uint32_t>(room);
        } else if (layout.hasId3v2) {
            // The padding never outgrows the room the old tag really had: a
            // size declared past the end of the file (a cut-off or damaged
            // tag) would otherwise turn into that many zero bytes.
            const std::uint64_t real = layout.hasFooter ? layout.room : room;
            if (id3v2->size > real)
                id3v2->size = static_cast<std::uint32_t>(real);
        }
        Id3v2Tag staged = *id3v2;
        if (platform::Status st = WriteId3v2(id3v2Bytes, staged); !st)
            return Failed(platform::Status::Fail(
                "cannot write the tag of " + path + ": " + st.message, st.code));
        if (writeId3v2InPlace && id3v2Bytes.size() != kId3v2HeaderSize + room)
            return Failed(platform::Status::Fail(
                "cannot write the tag of " + path + ": it does not fill the old room", EIO));
        id3v2->size = staged.size;
        TagLosses writing = WriteLosses(*id3v2);
        done.losses.insert(done.losses.begin(), writing.begin(), writing.end());
    }

    // New bytes equal to the old: nothing to write there.
    if (writeId3v2InPlace && std::equal(id3v2Bytes.begin(), id3v2Bytes.end(),
                                        layout.region.begin(), layout.region.end())) {
        writeId3v2InPlace = false;
        id3v2Bytes.clear();
    }
    const bool cutId3v1 = layout.hasId3v1 && !id3v1;
    if (!rewrite && !writeId3v2InPlace && !id3v1Block && !cutId3v1) {
        UpdateResult r = Done(UpdateOutcome::Untouched, "the tags are already as asked");
        r.losses = std::move(done.losses);
        return r;
    }

    if (options.mode == UpdateMode::DryRun) {
        if (rewrite) {
            std::uint64_t newSize = (id3v2 ? id3v2Bytes.size() : 0) +
                                    (layout.audioEnd - std::min(layout.audioStart, layout.audioEnd)) +
                                    (id3v1Block || keepId3v1 ? kId3v1Size : 0);
            if (platform::Status st = platform::CheckRewritePossible(file, newSize); !st)
                return Failed(st);
            done.outcome = UpdateOutcome::Rewritten;
            return done;
        }
        done.outcome = UpdateOutcome::WrittenInPlace;
        return done;
    }

    if (options.beforeWrite)
        options.beforeWrite();
    if (platform::Status st = file.CheckUnchanged(before); !st)
        return Failed(st);
    if (options.beforeTagWrite) {
        std::optional<std::span<const std::uint8_t>> newId3v1;
        if (id3v1Block)
            newId3v1 = std::span<const std::uint8_t>(*id3v1Block);
        // The ID3v2 region as it will be: the new bytes, or the old ones
        // where they stay.
        std::span<const std::uint8_t> newId3v2;
        if (!id3v2Bytes.empty())
            newId3v2 = id3v2Bytes;
        else if (id3v2 && !rewrite)
            newId3v2 = std::span<const std::uint8_t>(layout.region)
                           .first(static_cast<std::size_t>(
                               std::min<std::uint64_t>(layout.audioStart, layout.region.size())));
        if (keepId3v1)
            newId3v1 = std::span<const std::uint8_t>(layout.oldId3v1);
        const TagWritePlan plan{file, layout, newId3v2, newId3v1};
        if (platform::Status st = options.beforeTagWrite(plan); !st)
            return Failed(st);
    }

    if (rewrite) {
        std::vector<platform::ContentPiece> pieces;
        if (id3v2)
            pieces.push_back(platform::ContentPiece::Bytes(id3v2Bytes));
        if (layout.audioEnd > layout.audioStart)
            pieces.push_back(platform::ContentPiece::Range(layout.audioStart,
                                                           layout.audioEnd - layout.audioStart));
        if (id3v1Block)
            pieces.push_back(platform::ContentPiece::Bytes(*id3v1Block));
        else if (keepId3v1)
            pieces.push_back(platform::ContentPiece::Bytes(layout.oldId3v1));
        auto rewritten = platform::RewriteFile(file, pieces);
        if (!rewritten)
            return Failed(rewritten.error());
        (void)file.Close(); // the old contents only; nothing of ours to flush
        done.outcome = UpdateOutcome::Rewritten;
        if (*rewritten == platform::RewriteMethod::CopiedBack)
            done.note = "the file has several hard links; its new contents were copied over it";
        else if (*rewritten == platform::RewriteMethod::CopiedBackKeepingOwner)
            done.note = "a new file could not keep the file's owner or group; its new contents "
                        "were copied over it";
        return done;
    }

    // In place: the tag regions where they stand, the ID3v1 tag overwritten,
    // appended or cut.
    std::vector<platform::RegionWrite> regions;
    if (writeId3v2InPlace)
        regions.push_back({0, id3v2Bytes});
    std::uint64_t newLength = layout.fileSize;
    if (id3v1Block) {
        regions.push_back({layout.audioEnd, *id3v1Block});
        newLength = layout.audioEnd + kId3v1Size;
    } else if (cutId3v1) {
        newLength = layout.audioEnd;
    }
    if (platform::Status st = platform::WriteInPlace(file, regions, newLength); !st)
        return Failed(st);
    if (platform::Status st = file.Close(); !st)
        return Failed(st);
    done.outcome = UpdateOutcome::WrittenInPlace;
    return done;
}

} // namespace tags
