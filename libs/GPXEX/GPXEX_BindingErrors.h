#pragma once
// Two errors of the tree runtime's family that the generated root functions
// raise for a namespace map they cannot use. The runtime at hand would make up
// a prefix ("p1") instead; the GPX writers refuse such a map, so that a file
// never comes out with its elements under an invented prefix. Both derive from
// the runtime's tree exception, so a handler of binding errors catches them.
// Included by the generated headers.

#include <xsd/cxx/tree/exceptions.hxx>

#include <ostream>
#include <string>

namespace xsd::cxx::tree {

// The map binds no prefix to the namespace of the root element.
template <typename C>
class no_namespace_mapping : public exception<C> {
public:
    explicit no_namespace_mapping(const std::basic_string<C>& ns) : m_namespace(ns) {}
    ~no_namespace_mapping() noexcept override {}

    const std::basic_string<C>& namespace_() const { return m_namespace; }
    const char* what() const noexcept override { return "no mapping provided for a namespace"; }

protected:
    void print(std::basic_ostream<C>& os) const override {
        os << "no mapping provided for namespace '" << m_namespace.c_str() << '\'';
    }

private:
    std::basic_string<C> m_namespace;
};

// Schema locations need the prefix "xsi", and the map gives it to another
// namespace.
template <typename C>
class xsi_already_in_use : public exception<C> {
public:
    const char* what() const noexcept override { return "namespace prefix 'xsi' is already in use"; }

protected:
    void print(std::basic_ostream<C>& os) const override { os << "namespace prefix 'xsi' is already in use"; }
};

}  // namespace xsd::cxx::tree
