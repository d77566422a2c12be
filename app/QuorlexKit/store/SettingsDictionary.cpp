/*
 * Converts between a string map and one QVariantMap setting, so a write replaces the whole
 * dictionary and a key absent from the new map is dropped from the stored one.
 */
#include "store/SettingsDictionary.hpp"

#include <QVariantMap>

namespace quorlex::store {

std::map<std::string, std::string> textDictionary(QSettings* settings, const QString& key) {
    std::map<std::string, std::string> out;
    if (!settings) return out;
    const QVariantMap map = settings->value(key).toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // The type is tested before toString(), which would turn a number such as 5 into "5" and
        // let it pass as text.
        if (it.value().typeId() != QMetaType::QString) return {};
        out[it.key().toStdString()] = it.value().toString().toStdString();
    }
    return out;
}

void writeTextDictionary(QSettings* settings, const QString& key,
                         const std::map<std::string, std::string>& values) {
    QVariantMap map;
    for (const auto& [k, v] : values)
        map.insert(QString::fromStdString(k), QString::fromStdString(v));
    settings->setValue(key, map);
}

}  // namespace quorlex::store
