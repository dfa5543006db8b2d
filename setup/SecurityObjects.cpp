/*
 * Maps Windows security identifiers and access lists onto a Unix owner, group and mode bits. A
 * CSid holds the binary identifier, whether built from the table, looked up by account name or
 * attached, and ToPrincipal turns it into a user, a group, others or nobody. CAcl::SetEntries
 * resolves explicit entries this way and merges them into one list per identifier.
 * CSecurityDescriptor::SetDacl then reduces that list to one owner, one group and a mode each for
 * folders and files. It keeps no link to the list, so later changes need another SetDacl.
 */
#include "SecurityObjects.h"

#include "ChildProcess.h"
#include "SetupText.h"

#include <grp.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>

namespace {

// Win32 error codes, as SetEntries returns them; 0 is success.
constexpr std::uint32_t ErrorInvalidParameter = 87;
constexpr std::uint32_t ErrorNoneMapped = 1332;
constexpr std::uint32_t ErrorInvalidSid = 1337;
// The limit of the identifier format, used when decoding. Build takes no more than 8.
constexpr std::uint32_t MaxSubAuthorities = 15;
// Authority of this system's own users and groups.
constexpr std::uint64_t UnixAuthority = 22;

struct WellKnown {
    std::uint64_t authority;
    std::vector<std::uint32_t> subAuthorities;
};

// The row number is the kind given to the CSid constructor, so the order must stay: kind 6 is
// S-1-5-32-544. Each row also has its case in ToPrincipal; a row without one would make SetEntries
// fail with ErrorNoneMapped.
const std::vector<WellKnown>& WellKnownSids() {
    static const std::vector<WellKnown> table{
        {0, {0}},        {1, {0}},        {3, {0}},        {3, {1}},        {5, {4}},
        {5, {32, 545}},  {5, {32, 544}},  {5, {32, 546}},  {5, {32, 547}},
    };
    return table;
}

// Writes the revision 1, the count, the authority in six bytes with the highest first, and each
// sub-authority in four bytes with the lowest first. S-1-5-32-544 becomes 1, 2, 0, 0, 0, 0, 0, 5,
// then 32, 0, 0, 0, then 32, 2, 0, 0, as 544 is 2 * 256 + 32.
std::vector<std::uint8_t> Encode(std::uint64_t authority, const std::vector<std::uint32_t>& subAuthorities) {
    std::vector<std::uint8_t> bytes{1, static_cast<std::uint8_t>(subAuthorities.size())};
    for (int shift = 40; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>((authority >> shift) & 0xFF));
    }
    for (const std::uint32_t value : subAuthorities) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
        }
    }
    return bytes;
}

bool Decode(const std::vector<std::uint8_t>& bytes, std::uint64_t& authority, std::vector<std::uint32_t>& subs) {
    // The size of 8 is tested first, so the revision and the count can be read. Bytes beyond the
    // needed length are accepted, because a buffer from Allocate may be larger than its
    // identifier.
    if (bytes.size() < 8 || bytes[0] != 1 || bytes[1] > MaxSubAuthorities ||
        bytes.size() < 8u + 4u * bytes[1]) {
        return false;
    }
    authority = 0;
    for (std::size_t i = 2; i < 8; ++i) {
        authority = (authority << 8) | bytes[i];
    }
    subs.clear();
    for (std::size_t i = 0; i < bytes[1]; ++i) {
        const std::size_t at = 8 + 4 * i;
        // Widened before shifting: a byte of 0x80 or more moved up by 24 would not fit a signed
        // int.
        subs.push_back(static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
                       (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
                       (static_cast<std::uint32_t>(bytes[at + 3]) << 24));
    }
    return true;
}

// The entry's strings lie in the local buffer, so only the number leaves this function. The buffer
// doubles while it is too small; an unknown name or another error gives the fallback.
std::uint32_t GroupId(const char* name, std::uint32_t fallback) {
    std::vector<char> buffer(16384);
    group entry{};
    group* found = nullptr;
    while (::getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    return found != nullptr ? found->gr_gid : fallback;
}

std::optional<gid_t> PrimaryGroupOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr) {
        return std::nullopt;
    }
    return found->pw_gid;
}

std::string HostName() {
    utsname names{};
    return ::uname(&names) == 0 ? std::string(names.nodename) : std::string();
}

// Read and write of a right mask.
struct Rights {
    bool read = false;
    bool write = false;
};

// One bit of a set is enough for the whole right, and GENERIC_ALL is in both sets. Bits in neither
// set have no effect.
Rights RightsOf(std::uint32_t mask) {
    constexpr std::uint32_t reading = GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | KEY_QUERY_VALUE |
                                      KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
    // Deleting, changing the list or taking ownership are as good as writing.
    constexpr std::uint32_t writing =
        GENERIC_WRITE | GENERIC_ALL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x00010000 | 0x00040000 | 0x00080000;
    return Rights{(mask & reading) != 0, (mask & writing) != 0};
}

// Reading a folder includes the search bit, without which nothing in it could be reached. Files
// get no execute bit.
mode_t FolderBits(const Rights& rights) { return (rights.read ? 05 : 0) | (rights.write ? 02 : 0); }
mode_t FileBits(const Rights& rights) { return (rights.read ? 04 : 0) | (rights.write ? 02 : 0); }

}  // namespace

// ------------------------------------------------------------------- CSid

CSid::CSid(int kind) {
    // An unknown kind leaves the object empty, and IsValid then returns false.
    if (kind < 0 || static_cast<std::size_t>(kind) >= WellKnownSids().size()) {
        return;
    }
    const WellKnown& sid = WellKnownSids()[static_cast<std::size_t>(kind)];
    // Build takes exactly eight values and a count. The table's rows have at most two, so the copy
    // fits and the rest stays 0.
    std::uint32_t subs[8] = {};
    std::copy(sid.subAuthorities.begin(), sid.subAuthorities.end(), subs);
    Build(sid.authority, static_cast<std::uint8_t>(sid.subAuthorities.size()), subs);
}

void CSid::Free() {
    m_identifier.clear();
    m_identifier.shrink_to_fit();
    m_systemAllocated = 0;
    m_bufferSize = 0;
}

bool CSid::Build(std::uint64_t authority, std::uint8_t count, const std::uint32_t (&subAuthorities)[8]) {
    // Happens before the checks, so a refused call also loses the previous identifier.
    Free();
    // Encode writes the authority in six bytes, hence the limit of 48 bits.
    if (count == 0 || count > 8 || authority > 0xFFFFFFFFFFFFull) {
        return false;
    }
    m_identifier = Encode(authority, std::vector<std::uint32_t>(subAuthorities, subAuthorities + count));
    m_systemAllocated = 1;
    return true;
}

std::uint8_t* CSid::Allocate(std::uint32_t size) {
    // The old identifier is gone even when the size is refused.
    Free();
    constexpr std::uint32_t largest = 65536;
    if (size == 0 || size > largest) {
        return nullptr;
    }
    // All zeros is not yet a valid identifier, as the revision byte must be 1. The caller fills
    // the buffer through the returned pointer, which holds until the bytes are next replaced or
    // freed.
    m_identifier.assign(size, 0);
    m_bufferSize = size;
    return m_identifier.data();
}

// Takes the bytes unchecked; SetEntries asks IsValid afterwards.
void CSid::Attach(std::vector<std::uint8_t> identifier) {
    Free();
    m_identifier = std::move(identifier);
}

bool CSid::LookupAccount(const std::wstring& system, const std::wstring& account, std::wstring& domain,
                         SID_NAME_USE& use) {
    const std::string host = HostName();
    // Accounts are known only for this machine: the system must be empty or exactly its host name.
    if (account.empty() || (!system.empty() && setuptext::Native(system) != host)) {
        return false;
    }
    const std::string name = setuptext::Native(account);
    std::vector<char> buffer(16384);
    passwd user{};
    passwd* foundUser = nullptr;
    // Users come before groups, so a name that is both resolves to the user.
    while (::getpwnam_r(name.c_str(), &user, buffer.data(), buffer.size(), &foundUser) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    std::vector<std::uint8_t> identifier;
    if (foundUser != nullptr) {
        // User 1000 becomes S-1-22-1-1000 and, further down, group 100 becomes S-1-22-2-100.
        // ToPrincipal relies on the same 1 and 2.
        identifier = Encode(UnixAuthority, {1, foundUser->pw_uid});
        use = SidTypeUser;
    } else {
        group entry{};
        group* foundGroup = nullptr;
        while (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &foundGroup) == ERANGE) {
            buffer.resize(buffer.size() * 2);
        }
        if (foundGroup == nullptr) {
            // Nothing has been changed up to here, so a failed lookup keeps the object's
            // identifier and the caller's domain and use.
            return false;
        }
        identifier = Encode(UnixAuthority, {2, foundGroup->gr_gid});
        use = SidTypeGroup;
    }
    // The identifier goes into the object's own buffer, grown when too small.
    const std::uint32_t size = std::max<std::uint32_t>(m_bufferSize, static_cast<std::uint32_t>(identifier.size()));
    // The size was worked out before this call because Allocate resets m_bufferSize. A buffer of
    // 64 bytes stays at 64, with the 16 bytes of the identifier in front and zeros behind.
    Allocate(size);
    std::copy(identifier.begin(), identifier.end(), m_identifier.begin());
    domain = setuptext::Wide(host);
    return true;
}

bool CSid::IsValid() const {
    std::uint64_t authority = 0;
    std::vector<std::uint32_t> subs;
    return Decode(m_identifier, authority, subs);
}

// The length of the identifier itself, 8 + 4 * 2 = 16 for two sub-authorities, which may be less
// than the buffer's.
std::uint32_t CSid::GetLength() const { return IsValid() ? 8u + 4u * m_identifier[1] : 0; }

std::wstring CSid::ToString() const {
    std::uint64_t authority = 0;
    std::vector<std::uint32_t> subs;
    if (!Decode(m_identifier, authority, subs)) {
        return std::wstring();
    }
    std::wstring text = L"S-1-" + std::to_wstring(authority);
    for (const std::uint32_t sub : subs) {
        text += L"-" + std::to_wstring(sub);
    }
    return text;
}

std::optional<CPrincipal> CSid::ToPrincipal() const {
    std::uint64_t authority = 0;
    std::vector<std::uint32_t> subs;
    if (!Decode(m_identifier, authority, subs)) {
        return std::nullopt;
    }
    // Compares the number of sub-authorities as well, so S-1-5-32 does not match S-1-5-32-544.
    const auto is = [&](std::uint64_t a, std::initializer_list<std::uint32_t> s) {
        return authority == a && std::equal(subs.begin(), subs.end(), s.begin(), s.end());
    };
    using P = CPrincipal;
    // Nobody matches neither owner, group nor others in SetDacl, so such an entry adds no bits.
    if (is(0, {0})) return P{P::Nobody, 0};
    if (is(1, {0})) return P{P::Others, 0};
    // The ids are read now and stay in the principal, even if the process changes its user later.
    if (is(3, {0})) return P{P::User, ::geteuid()};
    if (is(3, {1})) return P{P::Group, ::getegid()};
    // The desktop user when there is one, else the real user and not the effective one.
    if (is(5, {4})) return P{P::User, CChildProcess::DesktopUserId().value_or(::getuid())};
    if (is(5, {32, 544})) return P{P::User, 0};
    // In these three cases the number counts only when the system has no group of that name.
    if (is(5, {32, 545})) return P{P::Group, GroupId("users", 100)};
    if (is(5, {32, 546})) return P{P::Group, GroupId("nogroup", 65534)};
    if (is(5, {32, 547})) return P{P::Group, GroupId("staff", 50)};
    // The number is taken as it stands, without a check that such a user or group exists.
    if (authority == UnixAuthority && subs.size() == 2 && (subs[0] == 1 || subs[0] == 2)) {
        return P{subs[0] == 1 ? P::User : P::Group, subs[1]};
    }
    return std::nullopt;
}

namespace {

// Fills what both forms of BuildExplicitAccess share. Each then sets the one trustee field that
// belongs to its form, and SetEntries reads only that field.
CExplicitAccess Entry(std::uint32_t permissions, ACCESS_MODE mode, std::uint32_t inheritance, TRUSTEE_FORM form,
                      TRUSTEE_TYPE type) {
    CExplicitAccess entry;
    entry.accessPermissions = permissions;
    entry.accessMode = mode;
    entry.inheritance = inheritance;
    entry.trustee.form = form;
    entry.trustee.type = type;
    return entry;
}

}  // namespace

CExplicitAccess BuildExplicitAccess(std::uint32_t permissions, ACCESS_MODE mode, std::uint32_t inheritance,
                                    const CSid& sid, TRUSTEE_TYPE type) {
    CExplicitAccess entry = Entry(permissions, mode, inheritance, TRUSTEE_IS_SID, type);
    entry.trustee.sid = sid.GetBytes();
    return entry;
}

CExplicitAccess BuildExplicitAccess(std::uint32_t permissions, ACCESS_MODE mode, std::uint32_t inheritance,
                                    const std::wstring& name, TRUSTEE_TYPE type) {
    CExplicitAccess entry = Entry(permissions, mode, inheritance, TRUSTEE_IS_NAME, type);
    // The name is not looked up here; an unknown one shows up in SetEntries as ErrorNoneMapped.
    entry.trustee.name = name;
    return entry;
}

// ------------------------------------------------------------------- CAcl

std::uint32_t CAcl::SetEntries(std::uint32_t count, const CExplicitAccess* entries) {
    if (count > 0 && entries == nullptr) {
        return ErrorInvalidParameter;
    }
    // Works on a copy that replaces the list only at the end, so an error in a later entry leaves
    // the list as it was.
    std::vector<CAce> list = m_entries;
    for (std::uint32_t i = 0; i < count; ++i) {
        const CExplicitAccess& entry = entries[i];
        // Skipped before its trustee is looked at, which may therefore hold anything.
        if (entry.accessMode == NOT_USED_ACCESS) {
            continue;
        }
        // Relies on the order of the Win32 enumeration, where the audit modes come after
        // REVOKE_ACCESS.
        if (entry.accessMode > REVOKE_ACCESS) {
            return ErrorInvalidParameter;
        }
        CSid sid;
        if (entry.trustee.form == TRUSTEE_IS_NAME) {
            std::wstring domain;
            SID_NAME_USE use = SidTypeUser;
            if (!sid.LookupAccount(std::wstring(), entry.trustee.name, domain, use)) {
                return ErrorNoneMapped;
            }
        } else if (entry.trustee.form == TRUSTEE_IS_SID) {
            sid.Attach(entry.trustee.sid);
            if (!sid.IsValid()) {
                return ErrorInvalidSid;
            }
        } else {
            return ErrorInvalidParameter;
        }
        // Needed for a revocation too: an identifier that maps to no principal is an error in
        // every mode.
        const std::optional<CPrincipal> principal = sid.ToPrincipal();
        if (!principal) {
            return ErrorNoneMapped;
        }
        // Cut to the real length, so that two buffers with different padding still compare as the
        // same identifier.
        std::vector<std::uint8_t> bytes(sid.GetBytes().begin(), sid.GetBytes().begin() + sid.GetLength());
        const auto same = [&](const CAce& ace) { return ace.sid == bytes; };
        // Setting forgets the earlier rights and denials of the identifier, while granting and
        // denying add to them. Granting 1 and then 2 allows 3; setting 1 afterwards allows only 1.
        if (entry.accessMode == SET_ACCESS || entry.accessMode == REVOKE_ACCESS) {
            std::erase_if(list, same);
        }
        if (entry.accessMode == REVOKE_ACCESS) {
            continue;
        }
        auto found = std::find_if(list.begin(), list.end(), same);
        if (found == list.end()) {
            // The inheritance is that of the entry that creates the element; a later grant or
            // denial merged into it does not change it.
            list.push_back(CAce{bytes, *principal, 0, 0, entry.inheritance});
            // Adding may have moved the elements, so the iterator is taken anew.
            found = list.end() - 1;
        }
        (entry.accessMode == DENY_ACCESS ? found->denied : found->allowed) |= entry.accessPermissions;
    }
    m_entries = std::move(list);
    // Set even for a count of 0, which makes an untouched list a present but empty one.
    m_present = true;
    return 0;
}

bool CAcl::Init(std::uint32_t size) {
    m_entries.clear();
    m_present = false;
    // 8 bytes is the size of a list header. The size is only checked; nothing is reserved for it.
    if (size < 8) {
        return false;
    }
    m_present = true;
    return true;
}

std::uint32_t CAcl::SizeFor(const std::vector<const CSid*>& sids) {
    // The list header, and per entry its header and mask before the identifier.
    std::uint32_t size = 8;
    for (const CSid* sid : sids) {
        // 12 is the size of an entry whose last 4 bytes already belong to the identifier, so 8 are
        // added. One identifier of 16 bytes gives 8 + 16 + 8 = 32 in all; a null pointer adds just
        // 8.
        size += (sid != nullptr ? sid->GetLength() : 0) + 12 - 4;
    }
    return size;
}

// ---------------------------------------------------- CSecurityDescriptor

CSecurityDescriptor::CSecurityDescriptor(uid_t owner, gid_t group, mode_t folderMode)
    : m_present(true), m_owner(owner), m_group(group), m_folderMode(folderMode & 0777),
      m_fileMode(folderMode & 0666) {}

bool CSecurityDescriptor::SetDacl(bool present, const CAcl* acl, bool defaulted) {
    // Only the flags change here; owner, group and modes keep their earlier values.
    if (!present) {
        m_present = false;
        m_defaulted = defaulted;
        return true;
    }
    if (acl == nullptr || acl->Get() == nullptr) {
        return false;
    }
    const std::vector<CAce>& entries = *acl->Get();
    // Sets, because different identifiers can name the same id: S-1-3-0 and S-1-22-1-1000 are one
    // user when Setup runs as 1000. An entry that only denies names its user or group just the
    // same.
    std::set<std::uint32_t> users;
    std::set<std::uint32_t> groups;
    for (const CAce& ace : entries) {
        if (ace.principal.kind == CPrincipal::User) {
            users.insert(ace.principal.id);
        } else if (ace.principal.kind == CPrincipal::Group) {
            groups.insert(ace.principal.id);
        }
    }
    // Root is in the list only to be able to do everything, which it can
    // anyway; it owns only when nobody else is named.
    const bool rootNamed = users.erase(0) > 0;
    // Mode bits have room for one owner and one group, so a list that names more cannot be
    // expressed. The descriptor is still unchanged at this point.
    if (users.size() > 1 || groups.size() > 1) {
        return false;
    }
    // With root and user 1000 in the list the owner is 1000, with root alone it is root, and with
    // no user at all the effective user.
    const uid_t owner = !users.empty() ? *users.begin() : rootNamed ? 0 : ::geteuid();
    const std::optional<gid_t> primary = PrimaryGroupOf(owner);
    // Without a named group the owner's primary group is used, or the effective group when the
    // owner has no account entry.
    const gid_t group = !groups.empty() ? *groups.begin() : primary.value_or(::getegid());

    // Joins the masks of all matching entries first and converts them to read and write once.
    const auto rightsOf = [&](const std::function<bool(const CPrincipal&)>& matches, bool denied) {
        std::uint32_t mask = 0;
        for (const CAce& ace : entries) {
            if (matches(ace.principal)) {
                mask |= denied ? ace.denied : ace.allowed;
            }
        }
        return RightsOf(mask);
    };
    const auto isOwner = [&](const CPrincipal& p) { return p.kind == CPrincipal::User && p.id == owner; };
    const auto isGroup = [&](const CPrincipal& p) { return p.kind == CPrincipal::Group && p.id == group; };
    const auto isOthers = [](const CPrincipal& p) { return p.kind == CPrincipal::Others; };
    const auto bits = [&](const std::function<bool(const CPrincipal&)>& matches, mode_t (*form)(const Rights&)) {
        // Everyone includes the owner and the group; a denial to everyone
        // denies them too.
        const Rights allowed = rightsOf([&](const CPrincipal& p) { return matches(p) || isOthers(p); }, false);
        const Rights denied = rightsOf([&](const CPrincipal& p) { return matches(p) || isOthers(p); }, true);
        // A denial wins whatever the order of the entries. Denying read on a folder with full
        // rights gives 07 & ~05 = 02.
        return static_cast<mode_t>(form(allowed) & ~form(denied));
    };
    const auto modeOf = [&](mode_t (*form)(const Rights&)) {
        // With GENERIC_ALL for the owner and GENERIC_READ for everyone, a folder gets 0755 and a
        // file 0644; the group's bits come from everyone's entry.
        return static_cast<mode_t>(bits(isOwner, form) << 6 | bits(isGroup, form) << 3 | bits(isOthers, form));
    };
    // Stored only after all checks have passed, so a refused list leaves the previous owner, group
    // and modes in place.
    m_owner = owner;
    m_group = group;
    m_folderMode = modeOf(FolderBits);
    m_fileMode = modeOf(FileBits);
    m_present = true;
    m_defaulted = defaulted;
    return true;
}

// No audit list is kept, so the call succeeds and reports none, with each output set.
bool CSecurityDescriptor::GetSacl(bool& present, const CAcl*& acl, bool& defaulted) const {
    present = false;
    acl = nullptr;
    defaulted = false;
    return true;
}
