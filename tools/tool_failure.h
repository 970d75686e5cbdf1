#pragma once

// The one exception of the editor tools. Its message is the sentence the
// model reads, held as UTF-8 so typographic characters survive from the
// throw to the result. Every editor-tools source throws this same type, so
// EditorTools::call catches a failure from any of them (a type private to
// one file would be a different type in each, and one thrown from another
// file would end the program). Nothing outside tools/ includes this header.

#include <QString>

#include <stdexcept>
#include <string>

namespace kavo {

class Failure : public std::runtime_error {
public:
    explicit Failure(const char* message) : std::runtime_error(message) {}
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace kavo
