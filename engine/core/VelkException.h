#pragma once
// The engine's error type: a standard runtime error whose description is the message as UTF-8.

#include <QString>
#include <stdexcept>

namespace Velk {

class VelkException : public std::runtime_error {
public:
  explicit VelkException(const QString& message) : std::runtime_error(message.toUtf8().toStdString()) {}
};

}  // namespace Velk
