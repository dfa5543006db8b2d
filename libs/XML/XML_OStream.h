#pragma once
// Where a written document goes: a local file or memory.

#include "GLO_NonCopyable.h"
#include "XML_XercesFwd.h"
#include "XML_XercesInit.h"

#include <memory>
#include <string>

namespace xml {

class Writer_t;

namespace impl {
struct TargetDeleter_t {
    void operator()(xercesc::XMLFormatTarget* target) const;
};
}  // namespace impl

using FormatTargetPtr_t = std::unique_ptr<xercesc::XMLFormatTarget, impl::TargetDeleter_t>;

class OStream_t : public glo::NonCopyable_t {
public:
    virtual ~OStream_t();

    // The target the writer writes to; a failed check once the stream is
    // complete.
    virtual xercesc::XMLFormatTarget* GetFormatTarget() const = 0;

protected:
    OStream_t() = default;

    // Called by the writer when a document has been written whole.
    virtual void Complete() {}
    friend class Writer_t;

private:
    XercesInit_t m_xercesInit;
};

// A local file. The document is written to a new file beside it and put in
// its place once written whole (xml::Writer_t::Write), so the old content
// stays until the new one is complete and a failed write changes nothing.
class OFileStream_t : public OStream_t {
public:
    // Creates the new file in the folder of the path; failure:
    // xml::Exception_t "Exception message is: " and the reason.
    explicit OFileStream_t(const std::wstring& path);
    // Without a complete document, removes the new file and leaves the old.
    ~OFileStream_t() override;

    xercesc::XMLFormatTarget* GetFormatTarget() const override;

protected:
    // Writes the rest to the disk and renames the new file over the path;
    // failure: xml::Exception_t, and the old file stays.
    void Complete() override;

private:
    std::wstring m_path;
    FormatTargetPtr_t m_target;
};

// Memory; GetText gives the bytes written (UTF-8).
class OStringStream_t : public OStream_t {
public:
    OStringStream_t();
    ~OStringStream_t() override;

    xercesc::XMLFormatTarget* GetFormatTarget() const override;
    std::string GetText() const;

private:
    FormatTargetPtr_t m_target;
};

}  // namespace xml
