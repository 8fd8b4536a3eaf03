#pragma once
// Changes the password of a key container file. The old password and every content are proven by
// reading the whole container first; the new file is read back with the new password before it
// replaces the old one, and it replaces it only whole (temporary file, sync, rename).
#include "pkcs12_parser.h"

#include <memory>

class Pkcs12PasswordChange final {
public:
    // Texts in UTF-8; they are copied.
    Pkcs12PasswordChange(const char* path, const char* oldPassword, const char* newPassword);
    ~Pkcs12PasswordChange();
    Pkcs12PasswordChange(const Pkcs12PasswordChange&) = delete;
    Pkcs12PasswordChange& operator=(const Pkcs12PasswordChange&) = delete;

    // False leaves the file as it was and the reason in errorText().
    bool changePkcs12Password();
    // A copy of the reason of the last failure (English; translated in the context "DSTU_PKCS12").
    std::unique_ptr<char[]> errorText() const;

private:
    char* m_path;
    char* m_oldPassword;
    char* m_newPassword;
    char m_errorText[kPkcs12ErrorTextSize] = {};
};
