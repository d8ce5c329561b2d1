# Doxygen's input filter for common/zip/zip.h: turns the header's plain
# "//" comments into documentation as Doxygen reads it, so the header stays
# as its readers know it.
#
#   - a block of "//" lines directly above a declaration documents it ("///");
#   - the first block followed by a blank line becomes the file's
#     description ("/// @file" on its first empty line);
#   - a "//" comment after code on the same line documents that member
#     ("///<"), and so do the "//" lines just below it that continue it;
#   - blocks followed by a blank line, a preprocessor line, a banner or a
#     closing brace stay plain comments;
#   - in documentation, characters Doxygen would read as its own markup
#     (<, >, \, @, &, #, %) are escaped.
#
# Lines are never added or removed, so Doxygen's line numbers are the
# header's.

function escape(text) {
    gsub(/\\/, "\\\\", text)
    gsub(/@/, "\\@", text)
    gsub(/</, "\\<", text)
    gsub(/>/, "\\>", text)
    gsub(/&/, "\\\\&", text)
    gsub(/#/, "\\#", text)
    gsub(/%/, "\\%", text)
    return text
}

# "    // text" as "    ///" + marker + " text", the text escaped.
function document(line, marker,    indent, text) {
    match(line, /^[ \t]*/)
    indent = substr(line, 1, RLENGTH)
    text = substr(line, RLENGTH + 3)
    return indent "///" marker escape(text)
}

function is_comment(line) { return line ~ /^[ \t]*\/\// }

# Prints the pending block of comment lines, as documentation when the line
# after it (next) is a declaration.
function flush(next_line,    i, documents, first_prefix) {
    if (count == 0)
        return
    documents = next_line !~ /^[ \t]*$/ && next_line !~ /^[ \t]*(#|}|namespace )/ && block[1] !~ /\/\/ ===/
    file_line = 0
    if (!documents && !file_described && next_line ~ /^[ \t]*$/ && block[1] !~ /\/\/ ===/) {
        documents = 1
        file_described = 1
        # "@file" on a line of its own, where it takes no file name.
        file_line = count
        for (i = count; i >= 1; --i)
            if (block[i] ~ /^[ \t]*\/\/[ \t]*$/)
                file_line = i
    }
    for (i = 1; i <= count; ++i) {
        if (!documents)
            print block[i]
        else if (i == file_line)
            print document(block[i], "") " @file"
        else
            print document(block[i], "")
    }
    count = 0
}

{
    line = $0
    if (is_comment(line)) {
        # A "//" line under a member's trailing comment, in its column,
        # continues it.
        if (count == 0 && continuing && index(line, "//") == continuing) {
            print document(line, "<")
            next
        }
        block[++count] = line
        next
    }
    flush(line)
    continuing = 0
    # Code, then "//" and the member's description; not after a closing
    # brace (the namespace's name), nor in a line that only holds text in quotes.
    position = index(line, "//")
    if (position > 0 && line !~ /^[ \t]*}/ && substr(line, 1, position - 1) !~ /"/) {
        print substr(line, 1, position - 1) "///<" escape(substr(line, position + 2))
        continuing = position
        next
    }
    print line
}

END { flush("") }
