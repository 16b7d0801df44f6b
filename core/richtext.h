#pragma once
// Rich text from the course server shown in labels (exam questions and options). Qt's rich text
// never runs scripts, but it does read resources: pictures and style sheets by file path
// (local, relative to the working folder, from the program's own resources, or a network share
// on Windows). Such texts are shown only when they refer to nothing outside themselves.
#include <QString>

// The html itself when it asks for no resource at all (pictures, background pictures, style
// sheets); otherwise its plain text, escaped, so nothing is ever read on its behalf.
QString resourceFreeRichText(const QString &html);

// The html's text, read without loading anything it names (a plain QTextDocument or fragment
// reads the background pictures and style sheets of what it parses from disk).
QString richTextPlain(const QString &html);

// True when showing the html would read no resource.
bool refersToNoResource(const QString &html);

// A server text set inside a right-to-left page keeps its own direction: wrapped in a
// first-strong isolate, an English sentence reads left to right with its punctuation at its
// end, and the page's own marks around it (a question's number) stay where they are.
QString directionIsolated(const QString &text);
