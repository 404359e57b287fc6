#pragma once

#include <QString>

#include <exception>

// Base of every error we throw that the user may see: it carries its own localised
// description, the text an alert or a failure line shows.
class LocalizedError : public std::exception {
public:
    virtual QString localizedDescription() const = 0;
    const char* what() const noexcept override {
        m_what = localizedDescription().toStdString();
        return m_what.c_str();
    }

private:
    mutable std::string m_what;
};

// A failure that already comes with its text (a system or library error message).
class DescribedError : public LocalizedError {
public:
    explicit DescribedError(QString description) : m_description(std::move(description)) {}
    QString localizedDescription() const override { return m_description; }

private:
    QString m_description;
};
