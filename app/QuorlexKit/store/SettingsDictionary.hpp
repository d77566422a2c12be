// A dictionary of texts kept as one value of the settings; a stored value holding anything but
// texts reads as empty.
#pragma once

#include <QSettings>
#include <map>
#include <string>

namespace quorlex::store {

std::map<std::string, std::string> textDictionary(QSettings* settings, const QString& key);
void writeTextDictionary(QSettings* settings, const QString& key,
                         const std::map<std::string, std::string>& values);

}  // namespace quorlex::store
