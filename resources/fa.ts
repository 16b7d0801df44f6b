<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fa_IR">
<context>
    <name>QObject</name>
    <message>
        <source>DB New.</source>
        <translation>نسخه دیتابیس جدیدتر از نسخه برنامه است.</translation>
    </message>
    <message>
        <source>DB Err.</source>
        <translation>خطایی در باز کردن دیتابیس برنامه روی داد.</translation>
    </message>
</context>
<context>
    <name>WMessage</name>
    <message>
        <source>Close</source>
        <translation>بستن</translation>
    </message>
</context>
<context>
    <name>WDialog</name>
    <message>
        <source>Close</source>
        <translation>بستن</translation>
    </message>
</context>
</TS>
