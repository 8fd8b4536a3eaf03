#pragma once
// Subject attributes of Ukrainian certificate requests: the two objects OpenSSL does not know
// (taxpayer number, demographic-register number) and entries written with the string type
// OpenSSL's string table prescribes.
#include <QString>

#include <openssl/x509.h>

// Appends one entry; 1, or 0 with the message in errorText when the value does not fit the type.
int addSubjectEntry(char* errorText, X509_NAME* name, int nid, const char* utf8Value);
// NIDs of TIN and DemRegisterNum, created on first use; 0 on failure (message in errorText).
int tinNid(char* errorText);
int demRegisterNumNid(char* errorText);
// The text of the last entry with that NID; 1 when there is one, else 0 and text unchanged.
int nameEntryText(const X509_NAME* name, int nid, QString& text);
