/*
 * Sends text requests one after another and collects the answers in memory, keyed by object path.
 * Transfer calls SendRequest for each path, which opens the request, repeats failed attempts and
 * leaves the body in m_answer; Transfer then reads that out line by line, with m_position marking
 * how far it has come. The sink installed by Open fills m_answer while the transfer runs. A cancel
 * surfaces as glo::Terminate_t, a transport failure as HttpCommError_t.
 */
#include "NET_HttpFile.h"

#include "NET_Exceptions.h"
#include "NET_ServerSession.h"
#include "impl/NET_Curl.h"
#include "impl/NET_LineReader.h"

#include "GLO_String.h"
#include "THR_CancelRequested.h"

#include <curl/curl.h>

namespace net {

namespace {

std::wstring Wide(const std::string& text) { return glo::NarrowToWide(text, glo::Utf8CodePage, true); }

}  // namespace

TextHttpFile_t::TextHttpFile_t(const ServerSession_t& session) : HttpFile_t(session) {}

TextHttpFile_t::~TextHttpFile_t() = default;

void TextHttpFile_t::Close() {
    HttpFile_t::Close();
    m_answer.clear();
    m_position = 0;
}

void TextHttpFile_t::Open(bool /*secure*/, Verb_t verb, const std::string& objectPath) {
    // Every request is https; the secure flag has nothing left to choose.
    Close();
    GLO_ASSERT(verb == Verb_t::Post || verb == Verb_t::Get);
    OpenRequest(objectPath);
    std::vector<std::string> headers = {"Accept: text/*", GetUserAgent()};
    if (verb == Verb_t::Post) {
        headers.push_back("Content-Type: application/x-www-form-urlencoded");
    }
    GetRequest().SetHeaders(headers);
    // The post follows no redirect: a 3xx is an answer other than 200.
    GetRequest().FollowRedirects(0);
    GetRequest().SetSink([this](const char* data, std::size_t size) {
        // Tested before appending, so the buffer stays within MaxAnswerBytes and an answer of
        // exactly that size is accepted. Returning false makes the transfer fail with a write
        // error; m_tooLarge lets SendRequest tell this case from other failures.
        if (m_answer.size() + size > MaxAnswerBytes) {
            m_tooLarge = true;
            return false;
        }
        m_answer.append(data, size);
        return true;
    });
}

void TextHttpFile_t::SendRequest(bool secure, Verb_t verb, const std::string& objectPath, const std::string& body,
                                 const thr::CancelRequested_t& cancel) {
    try {
        Open(secure, verb, objectPath);
        if (verb == Verb_t::Post) {
            GetRequest().SetPost(body);
        }
        // The request keeps this pointer, so cancel must stay alive while the attempts run.
        GetRequest().SetCancel(&cancel);
        // Transport failures at attempts 0, 1 and 2 are repeated and one at attempt 3 is thrown.
        // The remaining attempts serve rounds that IsSendComplete asks for by returning false.
        for (unsigned attempt = 0; attempt < 6; ++attempt) {
            if (cancel.IsCancelRequested()) {
                throw glo::Terminate_t(__FILE__, __LINE__);
            }
            // A failed attempt may already have delivered part of a body; without this reset the
            // next one would append to it.
            m_answer.clear();
            m_position = 0;
            m_tooLarge = false;
            const int code = PerformAttempt();
            // A proxy that refuses the tunnel makes the library return an error, so status 407
            // goes on to IsSendComplete instead of counting as a transport failure.
            if (code != CURLE_OK && GetStatusCode() != 407) {
                if (code == impl::AbortedByCallback) {
                    throw glo::Terminate_t(__FILE__, __LINE__);
                }
                // An oversized answer, or a server that cannot be trusted,
                // is not tried again.
                if (m_tooLarge) {
                    throw HttpCommError_t(__FILE__, __LINE__, Wide(objectPath), CURLE_FILESIZE_EXCEEDED);
                }
                if (impl::IsCertificateError(code) || attempt >= 3) {
                    throw HttpCommError_t(__FILE__, __LINE__, Wide(objectPath), static_cast<std::uint32_t>(code));
                }
                continue;
            }
            if (IsSendComplete(attempt)) {
                break;
            }
        }
    } catch (...) {
        Close();
        throw;
    }
}

void TextHttpFile_t::Transfer(bool secure, Verb_t verb, const std::vector<std::string>& objectPaths,
                              const std::vector<std::string>& bodies, std::map<std::string, std::string>& answers,
                              const thr::CancelRequested_t& cancel, Progress_t& progress) {
    answers.clear();
    progress.SetPhase(Phase_t::Connecting, 0);
    for (std::size_t i = 0; i < objectPaths.size(); ++i) {
        if (cancel.IsCancelRequested()) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        // There may be fewer bodies than paths: with three paths and one body, the second and
        // third requests get an empty body.
        SendRequest(secure, verb, objectPaths[i], i < bodies.size() ? bodies[i] : std::string(), cancel);
        if (cancel.IsCancelRequested()) {
            throw glo::Terminate_t(__FILE__, __LINE__);
        }
        if (GetStatusCode() != 200) {
            FailWithStatus(__FILE__, __LINE__, Wide(objectPaths[i]));
        }
        progress.SetPhase(Phase_t::Downloading, 0);
        std::string text;
        while (!IsEndOfData()) {
            if (cancel.IsCancelRequested()) {
                throw glo::Terminate_t(__FILE__, __LINE__);
            }
            // Each line gets one LF whatever ended it, so "a\r\nb" is stored as "a\nb\n", the
            // unfinished last line included.
            text += ReadLine(__FILE__, __LINE__);
            text += '\n';
        }
        // A path listed twice keeps the later answer.
        answers[objectPaths[i]] = text;
    }
}

std::string TextHttpFile_t::ReadLine(const char* file, unsigned line) {
    const std::wstring url = GetUrl();  // asserts an open request
    impl::LineReader_t reader(m_answer, m_position);
    std::string text;
    if (!reader.ReadLine(text)) {
        throw HttpReadFailure_t(file, line, url);
    }
    // The reader lives for one call, so its position is saved here for the next line.
    m_position = reader.GetPosition();
    return text;
}

bool TextHttpFile_t::IsEndOfData() const {
    GetRequest();  // asserts an open request
    return m_position >= m_answer.size();
}

}  // namespace net
