#pragma once
// Security identifiers, access lists and security descriptors, as Setup
// builds them to protect its registry keys, and what they mean here: an
// identifier stands for a user id, a group id or "others" (everyone), and a
// descriptor whose access list names them becomes an owner, a group and a
// mode. A list naming more users or groups than one owner and one group can
// describe cannot become a descriptor. Root needs no entry of its own: it
// passes every permission check, so an entry for the administrators only
// decides the owner when no other user is named.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Access rights.
inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_NOTIFY = 0x0010;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;
inline constexpr std::uint32_t GENERIC_ALL = 0x10000000;
inline constexpr std::uint32_t GENERIC_EXECUTE = 0x20000000;
inline constexpr std::uint32_t GENERIC_WRITE = 0x40000000;
inline constexpr std::uint32_t GENERIC_READ = 0x80000000;
// Inheritance to sub-keys and values.
inline constexpr std::uint32_t SUB_CONTAINERS_AND_OBJECTS_INHERIT = 3;

enum ACCESS_MODE : std::uint32_t {
    NOT_USED_ACCESS = 0,
    GRANT_ACCESS = 1,
    SET_ACCESS = 2,
    DENY_ACCESS = 3,
    REVOKE_ACCESS = 4,
};
enum TRUSTEE_FORM : std::uint32_t { TRUSTEE_IS_SID = 0, TRUSTEE_IS_NAME = 1 };
enum TRUSTEE_TYPE : std::uint32_t {
    TRUSTEE_IS_UNKNOWN = 0,
    TRUSTEE_IS_USER = 1,
    TRUSTEE_IS_GROUP = 2,
    TRUSTEE_IS_DOMAIN = 3,
    TRUSTEE_IS_ALIAS = 4,
    TRUSTEE_IS_WELL_KNOWN_GROUP = 5,
};
enum SID_NAME_USE : int { SidTypeUser = 1, SidTypeGroup = 2, SidTypeWellKnownGroup = 5 };

// What an identifier stands for here.
struct CPrincipal {
    enum Kind { Nobody, User, Group, Others };
    Kind kind = Nobody;
    std::uint32_t id = 0;

    friend bool operator==(const CPrincipal&, const CPrincipal&) = default;
};

// One security identifier in its binary form: revision 1, the count of
// sub-authorities, the 48-bit authority (big-endian) and the sub-authorities
// (32 bits each, little-endian). Users and groups of the system are
// S-1-22-1-<uid> and S-1-22-2-<gid>.
class CSid {
public:
    // Well-known identifiers by kind: 0 null, 1 Everyone, 2 Creator Owner,
    // 3 Creator Group, 4 Interactive, 5 Users, 6 Administrators, 7 Guests,
    // 8 Power Users; any other kind is empty.
    CSid() = default;
    explicit CSid(int kind);
    virtual ~CSid() = default;
    CSid(const CSid&) = default;
    CSid& operator=(const CSid&) = default;

    // Frees the current identifier and builds one (at most 8 sub-authorities).
    bool Build(std::uint64_t authority, std::uint8_t count, const std::uint32_t (&subAuthorities)[8]);
    // Frees the current identifier and gives a zeroed buffer of its own
    // (null and size 0 when the size is unreasonable).
    std::uint8_t* Allocate(std::uint32_t size);
    // Frees the current identifier and takes the given one.
    void Attach(std::vector<std::uint8_t> identifier);
    // The identifier of a user or group of this system (system empty or this
    // host's name), with the host as its domain.
    bool LookupAccount(const std::wstring& system, const std::wstring& account, std::wstring& domain,
                       SID_NAME_USE& use);

    // Null when empty.
    const std::uint8_t* Get() const { return m_identifier.empty() ? nullptr : m_identifier.data(); }
    const std::vector<std::uint8_t>& GetBytes() const { return m_identifier; }
    bool IsSystemAllocated() const { return m_systemAllocated != 0; }
    std::uint32_t GetBufferSize() const { return m_bufferSize; }
    bool IsValid() const;
    // 8 + 4 per sub-authority; 0 when not valid.
    std::uint32_t GetLength() const;
    // "S-1-5-32-544"; empty when not valid.
    std::wstring ToString() const;
    // The user, group or "others" it stands for; none when it stands for
    // nothing known here.
    std::optional<CPrincipal> ToPrincipal() const;

private:
    void Free();

    std::uint32_t m_systemAllocated = 0;
    std::uint32_t m_bufferSize = 0;
    std::vector<std::uint8_t> m_identifier;
};

struct CTrustee {
    TRUSTEE_FORM form = TRUSTEE_IS_SID;
    TRUSTEE_TYPE type = TRUSTEE_IS_UNKNOWN;
    std::vector<std::uint8_t> sid;  // by identifier
    std::wstring name;              // by name
};

struct CExplicitAccess {
    std::uint32_t accessPermissions = 0;
    ACCESS_MODE accessMode = NOT_USED_ACCESS;
    std::uint32_t inheritance = 0;
    CTrustee trustee;
};

CExplicitAccess BuildExplicitAccess(std::uint32_t permissions, ACCESS_MODE mode, std::uint32_t inheritance,
                                    const CSid& sid, TRUSTEE_TYPE type);
CExplicitAccess BuildExplicitAccess(std::uint32_t permissions, ACCESS_MODE mode, std::uint32_t inheritance,
                                    const std::wstring& name, TRUSTEE_TYPE type);

struct CAce {
    std::vector<std::uint8_t> sid;
    CPrincipal principal;
    std::uint32_t allowed = 0;
    std::uint32_t denied = 0;
    std::uint32_t inheritance = 0;
};

// One access list.
class CAcl {
public:
    CAcl() = default;
    virtual ~CAcl() = default;

    // Merges the entries into the list: grant adds rights, set replaces the
    // trustee's entries, deny adds a denial, revoke removes the trustee. 0 on
    // success (the new list is kept), else the code of the failure (87 bad
    // mode, 1332 a name or identifier not known here, 1337 a malformed
    // identifier) and the list stays as it was.
    std::uint32_t SetEntries(std::uint32_t count, const CExplicitAccess* entries);
    // An empty list in place of the current one; false when the size cannot
    // hold a list header.
    bool Init(std::uint32_t size);

    // Null while there is no list.
    const std::vector<CAce>* Get() const { return m_present ? &m_entries : nullptr; }

    // The size of a list with one entry per identifier.
    static std::uint32_t SizeFor(const std::vector<const CSid*>& sids);

private:
    bool m_present = false;
    std::vector<CAce> m_entries;
};

// Owner, group and mode, from an access list.
class CSecurityDescriptor {
public:
    CSecurityDescriptor() = default;
    // Around a given owner, group and folder mode (the file mode drops the
    // search bits).
    CSecurityDescriptor(uid_t owner, gid_t group, mode_t folderMode);
    virtual ~CSecurityDescriptor() = default;

    // Present: the list decides owner, group and mode; false when it cannot.
    // Not present: the descriptor protects nothing.
    bool SetDacl(bool present, const CAcl* acl, bool defaulted);
    // There is no audit list here: not present.
    bool GetSacl(bool& present, const CAcl*& acl, bool& defaulted) const;

    bool HasDacl() const { return m_present; }
    bool IsDaclDefaulted() const { return m_defaulted; }
    uid_t GetOwner() const { return m_owner; }
    gid_t GetGroup() const { return m_group; }
    mode_t GetFolderMode() const { return m_folderMode; }
    mode_t GetFileMode() const { return m_fileMode; }
    // Only the owner may write.
    bool IsWritableByOwnerOnly() const { return m_present && (m_folderMode & 022) == 0 && (m_fileMode & 022) == 0; }

private:
    bool m_present = false;
    bool m_defaulted = false;
    uid_t m_owner = 0;
    gid_t m_group = 0;
    mode_t m_folderMode = 0;
    mode_t m_fileMode = 0;
};
