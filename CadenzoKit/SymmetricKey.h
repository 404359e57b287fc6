#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

// Secret key bytes (a pairing key or a long-term key). The bytes are wiped when the key goes
// away, compared in constant time, and never turned into text: there is deliberately no
// debug or string form, so a key cannot end up in a log by accident.
class SymmetricKey {
public:
    SymmetricKey() = default;
    explicit SymmetricKey(QByteArrayView bytes);
    SymmetricKey(const SymmetricKey& other) = default;
    SymmetricKey(SymmetricKey&& other) noexcept;
    SymmetricKey& operator=(const SymmetricKey& other);
    SymmetricKey& operator=(SymmetricKey&& other) noexcept;
    ~SymmetricKey();

    qsizetype size() const { return static_cast<qsizetype>(m_bytes.size()); }
    bool isEmpty() const { return m_bytes.empty(); }
    const unsigned char* data() const { return m_bytes.data(); }
    // A copy of the bytes, for a store that must hand them to a system call.
    QByteArray toByteArray() const;

    friend bool operator==(const SymmetricKey& a, const SymmetricKey& b);

private:
    void wipe();

    std::vector<unsigned char> m_bytes;
};
