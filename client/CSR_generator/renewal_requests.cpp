/*
 * Lists the certificate requests recorded on a PKCS#11 token so that the user can pick one to
 * renew. The reader logs in with the PIN, loads the token's store object as a PKCS#12 structure
 * and walks down its layers: safe, secret bag, envelope, letter, request, subject. Messages and
 * PIN questions go through the prompts object, which a caller can replace to run without windows.
 * Trouble with the token or the store as a whole ends the reading, while one unreadable request
 * costs one message and the remaining bags are still listed.
 */
#include "renewal_requests.h"

#include "csrgenerator.h"
#include "orx_req_evp.h"
#include "passworddialog.h"
#include "secretbound.h"
#include "pkcs11_token_communicator.h"
#include "request_container.h"
#include "subject_attributes.h"
#include "velk_pkcs7_lib.h"

#include <QCoreApplication>
#include <QMessageBox>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>

#include <memory>

namespace
{

// The texts belong to the item-list dialog that shows them.
QString dialogText(const char* text)
{
    // The context must equal the one given to QT_TRANSLATE_NOOP at the call sites, or the lookup
    // finds no translation and returns the source text.
    return QCoreApplication::translate("ORXSelectItemListDlg", text);
}

void freeSafes(STACK_OF(PKCS7) * safes)
{
    sk_PKCS7_pop_free(safes, PKCS7_free);
}
void freeBags(STACK_OF(PKCS12_SAFEBAG) * bags)
{
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}

} // namespace

void RenewalRequestPrompts::showError(QWidget* parent, const QString& text)
{
    QMessageBox::critical(parent, dialogText(QT_TRANSLATE_NOOP("ORXSelectItemListDlg", "Error")), text,
                          QMessageBox::Ok);
}

// Writes pin only when the dialog is accepted, so after a cancel the caller's string is unchanged.
bool RenewalRequestPrompts::askPin(QWidget* parent, QString& pin)
{
    showError(parent, dialogText(QT_TRANSLATE_NOOP("ORXSelectItemListDlg", "Wrong token password")));
    PasswordDialog dialog(parent);
    dialog.setByteBound(secretbound::kOpenvpnWordBytes); // a token's PIN
    dialog.setLabelText(QObject::tr("Enter a password from a key container"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    pin = dialog.password();
    return true;
}

QStringList readRequestForRenewal(int tokenSlot, QString& pin, QWidget* parent, RenewalRequestPrompts* prompts)
{
    RenewalRequestPrompts defaultPrompts;
    if (!prompts)
        prompts = &defaultPrompts;
    QStringList lines;
    Pkcs11TokenCommunicator token(csrTokenModulePath().c_str());
    if (!token.open(kFirstTokenSlot) || !token.open(tokenSlotFromSigned(tokenSlot))) {
        prompts->showError(parent,
                           dialogText(QT_TRANSLATE_NOOP("ORXSelectItemListDlg", "Cannot init token comunicator")));
        return lines;
    }
    // No PIN yet: ask before logging in, as a refused login counts against the token's retries.
    if (pin.isEmpty() && !prompts->askPin(parent, pin))
        return lines;
    QByteArray pinBytes = pin.toUtf8();
    token.setPin(pinBytes.constData());
    while (!token.login()) {
        QString corrected;
        if (!prompts->askPin(parent, corrected))
            return lines;
        // Stored before the next login tries it, so a user who then gives up leaves the caller
        // with the last PIN that was refused.
        pin = corrected;
        OPENSSL_cleanse(pinBytes.data(), static_cast<size_t>(pinBytes.size()));
        pinBytes = pin.toUtf8();
        token.setPin(pinBytes.constData());
    }
    // The UTF-8 copy has served its purpose once the login succeeds; the caller's pin still holds
    // the text.
    OPENSSL_cleanse(pinBytes.data(), static_cast<size_t>(pinBytes.size()));
    const QString cannotRead = dialogText(QT_TRANSLATE_NOOP("ORXSelectItemListDlg", "Cannot read data on token"));
    QByteArray record;
    const unsigned char* p = nullptr;
    std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(nullptr, PKCS12_free);
    bool present = false;
    const bool read = token.readStore(record, &present);
    // A token without a store object (a fresh one) holds no requests: nothing to tell.
    if (read && !present)
        return lines;
    if (read) {
        p = reinterpret_cast<const unsigned char*>(record.constData());
        p12.reset(d2i_PKCS12(nullptr, &p, record.size()));
    }
    // Null covers both a failed readStore and bytes that do not parse as PKCS#12; the user sees
    // the same message for either.
    if (!p12) {
        ERR_clear_error();
        prompts->showError(parent, cannotRead);
        return lines;
    }
    if (p12X509ReqNid() == NID_undef) {
        prompts->showError(parent,
                           dialogText(QT_TRANSLATE_NOOP("ORXSelectItemListDlg", "Failed to create custom NID")));
        return lines;
    }
    std::unique_ptr<STACK_OF(PKCS7), void (*)(STACK_OF(PKCS7)*)> safes(PKCS12_unpack_authsafes(p12.get()), freeSafes);
    if (!safes) {
        ERR_clear_error();
        prompts->showError(parent, cannotRead);
        return lines;
    }
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes.get(), i);
        // buildTokenRequestRecord packs its bags in a plain data safe, which needs no password to
        // unpack. The first safe of another type ends the scan, and the lines gathered so far are
        // returned.
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            break;
        std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), void (*)(STACK_OF(PKCS12_SAFEBAG)*)> bags(PKCS12_unpack_p7data(safe),
                                                                                            freeBags);
        if (!bags)
            break;
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags.get()); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags.get(), j);
            // Certificate bags share the safe with the request and are passed over silently.
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_secretBag)
                continue;
            const ASN1_TYPE* value = PKCS12_SAFEBAG_get0_bag_obj(bag);
            ORX_REQ_EVP* envelope = nullptr;
            if (value && value->type == V_ASN1_SEQUENCE) {
                // For a SEQUENCE, ASN1_TYPE keeps the complete DER, tag and length included, so
                // the bytes can go straight to the envelope's decoder.
                const unsigned char* e = value->value.sequence->data;
                envelope = d2i_ORX_REQ_EVP(nullptr, &e, value->value.sequence->length);
            }
            if (!envelope) {
                ERR_clear_error();
                prompts->showError(parent,
                                   dialogText(QT_TRANSLATE_NOOP("ORXSelectItemListDlg",
                                                                "Failed to get request envelope from keystore")));
                continue;
            }
            const unsigned char* l = envelope->reqs->value.req->data;
            VELK_PKCS7* letter = d2i_VELK_PKCS7(nullptr, &l, envelope->reqs->value.req->length);
            // The letter was decoded from bytes inside the envelope, so the envelope may be freed
            // only after that call.
            ORX_REQ_EVP_free(envelope);
            X509_REQ* request = nullptr;
            const bool read = letter && VELK_PKCS7_get_req(letter, &request);
            // The request is read and freed after the letter is gone, so it is handled here as an
            // object of its own. Freeing a null letter is harmless.
            VELK_PKCS7_free(letter);
            if (!read) {
                ERR_clear_error();
                prompts->showError(
                    parent, dialogText(QT_TRANSLATE_NOOP("ORXSelectItemListDlg", "Failed to get req from data")));
                continue;
            }
            const X509_NAME* subject = X509_REQ_get_subject_name(request);
            QString commonName;
            QString serialNumber;
            const bool complete = subject && nameEntryText(subject, NID_commonName, commonName) &&
                                  nameEntryText(subject, NID_serialNumber, serialNumber);
            // Both texts are already copied into QStrings, so the request can go before the result
            // is checked, and the failure path needs no second free.
            X509_REQ_free(request);
            if (!complete) {
                prompts->showError(parent,
                                   dialogText(QT_TRANSLATE_NOOP("ORXSelectItemListDlg", "Error reading request data")));
                continue;
            }
            // CN "Office" with serialNumber "123" gives "Office (123)".
            lines << commonName + QStringLiteral(" (") + serialNumber + QLatin1Char(')');
        }
    }
    return lines;
}
