<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Credvault::Job</name>
    <message>
        <source>Both service name and key are empty</source>
        <translation>Dienstname und Schlüssel sind beide leer</translation>
    </message>
</context>
<context>
    <name>Credvault::PlainTextStore</name>
    <message>
        <source>Entry not found</source>
        <translation>Eintrag nicht gefunden (Ablage)</translation>
    </message>
</context>
<context>
    <name>Credvault::ReadPasswordJobPrivate</name>
    <message>
        <source>Entry not found</source>
        <translation>Eintrag nicht gefunden</translation>
    </message>
</context>
</TS>
