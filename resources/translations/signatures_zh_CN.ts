<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>HistoryModel</name>
    <message>
        <source>document signed</source>
        <translation>文件已签名</translation>
    </message>
    <message>
        <source>document %1</source>
        <translation>文件 %1</translation>
    </message>
    <message>
        <source>Paper</source>
        <translation>文件类型</translation>
    </message>
    <message>
        <source>Meaning</source>
        <translation>含义</translation>
    </message>
    <message>
        <source>Range</source>
        <translation>范围</translation>
    </message>
    <message>
        <source>Signed at</source>
        <translation>签名时间</translation>
    </message>
    <message>
        <source>During</source>
        <translation>操作</translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>Sign...</source>
        <translation>签名...</translation>
    </message>
</context>
<context>
    <name>PageFrame</name>
    <message>
        <source>Electronically signed by %1 (%2): %3</source>
        <translation>电子签名：%1（%2）：%3</translation>
    </message>
    <message>
        <source>Signed on %1 for the date range %2</source>
        <translation>签名时间 %1，日期范围 %2</translation>
    </message>
</context>
<context>
    <name>RecordManage</name>
    <message>
        <source>Sign...</source>
        <translation>签名...</translation>
    </message>
</context>
<context>
    <name>ReportChart</name>
    <message>
        <source>Sign...</source>
        <translation>签名...</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>签名</translation>
    </message>
</context>
<context>
    <name>ReportEdit</name>
    <message>
        <source>Sign...</source>
        <translation>签名...</translation>
    </message>
    <message>
        <source>Sign</source>
        <translation>签名</translation>
    </message>
    <message>
        <source>The report has no charts.</source>
        <translation>该报告没有图表。</translation>
    </message>
</context>
<context>
    <name>SignDialog</name>
    <message>
        <source>Sign</source>
        <translation>签名</translation>
    </message>
    <message>
        <source>Signer</source>
        <translation>签名人</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>Meaning</source>
        <translation>含义</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Your name, the meaning and the time are printed on every page and recorded in the audit trail with the file&apos;s SHA-256.</source>
        <translation>您的姓名、签名含义和时间将打印在每一页上，并连同文件的 SHA-256 记录在审计记录中。</translation>
    </message>
    <message>
        <source>The password could not be checked: %1</source>
        <translation>无法核对密码：%1</translation>
    </message>
    <message>
        <source>The password is wrong.</source>
        <translation>密码错误。</translation>
    </message>
    <message>
        <source>Your role does not allow this.</source>
        <translation>您的角色不允许此操作。</translation>
    </message>
</context>
<context>
    <name>SignatureCommand</name>
    <message>
        <source>The database setting is not usable: %1</source>
        <translation>数据库设置不可用：%1</translation>
    </message>
    <message>
        <source>There is no database at %1.</source>
        <translation>%1 处没有数据库。</translation>
    </message>
    <message>
        <source>The database cannot be opened: %1</source>
        <translation>无法打开数据库：%1</translation>
    </message>
    <message>
        <source>The audit trail cannot be read: %1</source>
        <translation>无法读取审计记录：%1</translation>
    </message>
    <message>
        <source>%1: no signature in the audit trail has this file&apos;s SHA-256 %2; it was not signed here, or it was changed after signing.</source>
        <translation>%1：审计记录中没有与此文件 SHA-256 %2 相符的签名；该文件未在此签名，或签名后已被更改。</translation>
    </message>
    <message>
        <source>%1: signed by %2 (%3) on %4, meaning &quot;%5&quot;, date range %6 (audit entry %7).</source>
        <translation>%1：由 %2（%3）于 %4 签名，含义“%5”，日期范围 %6（审计条目 %7）。</translation>
    </message>
    <message>
        <source>%1: the audit trail is broken from entry %2, so the signature in entry %3 cannot be relied on; koravex --verify tells more.</source>
        <translation>%1：审计记录自条目 %2 起已损坏，因此条目 %3 中的签名不可信；详情请运行 koravex --verify。</translation>
    </message>
    <message>
        <source>Without the site key (audit.key) the trail&apos;s links were checked, not the content of its entries.</source>
        <translation>没有站点密钥（audit.key），只检查了审计记录的链接，未检查其条目的内容。</translation>
    </message>
</context>
<context>
    <name>Signatures</name>
    <message>
        <source>Reviewed</source>
        <translation>已审核</translation>
    </message>
    <message>
        <source>Approved</source>
        <translation>已批准</translation>
    </message>
</context>
<context>
    <name>Signing</name>
    <message>
        <source>Sign</source>
        <translation>签名</translation>
    </message>
    <message>
        <source>Your role does not allow this.</source>
        <translation>您的角色不允许此操作。</translation>
    </message>
    <message>
        <source>Signing needs personal accounts (accounts=personal).</source>
        <translation>签名需要个人账户（accounts=personal）。</translation>
    </message>
    <message>
        <source>PDF (*.pdf)</source>
        <translation>PDF (*.pdf)</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Can&apos;t save to the disk.</source>
        <translation>无法保存到磁盘。</translation>
    </message>
    <message>
        <source>The signature could not be recorded in the audit trail, so %1 was removed: %2</source>
        <translation>签名无法记录到审计记录中，因此已删除 %1：%2</translation>
    </message>
</context>
</TS>
