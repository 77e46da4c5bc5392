/*
 * Converts between Qt's UTF-16 strings and GBK bytes through one codec, looked up once on first
 * use.
 */
#include "gbk.h"

#include <QTextCodec>

namespace Gbk {

static QTextCodec *codec()
{
    static QTextCodec *const gbk = QTextCodec::codecForName("GBK");
    return gbk;
}

QByteArray encode(const QString &text)
{
    return codec()->fromUnicode(text);
}

QString decode(const QByteArray &bytes)
{
    return codec()->toUnicode(bytes);
}

int byteLength(const QString &text)
{
    return int(encode(text).size());
}

}
