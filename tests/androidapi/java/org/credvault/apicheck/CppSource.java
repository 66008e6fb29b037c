// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.NavigableMap;
import java.util.TreeMap;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * A C++ source file read as far as the checks need: its string literals and comments,
 * namespaces, classes and function definitions. code is the text with comments and
 * preprocessor lines blanked and the insides of literals blanked, so that brackets and
 * patterns are found in code only; offsets are the same in both.
 */
final class CppSource {
    record Literal(int start, int end, String value) {
    }

    record Comment(int start, int end, String text) {
    }

    /** A function parameter: its type without const, & and *, the raw type text, its name, whether it has a default. */
    record Parameter(String type, String rawType, String name, boolean hasDefault) {
    }

    /** A class or struct, by its namespaces and the classes it is nested in. */
    record ClassScope(List<String> namespaces, List<String> classes) {
    }

    /** A function definition: from its name to the } of its body. */
    static final class Function {
        final CppSource source;
        final List<String> namespaces;
        final List<String> classes;
        final String name;
        final List<Parameter> parameters;
        final int start;
        final int bodyOpen;
        final int bodyClose;
        private Statements.Statement body;

        Function(CppSource source, List<String> namespaces, List<String> classes, String name,
                List<Parameter> parameters, int start, int bodyOpen, int bodyClose) {
            this.source = source;
            this.namespaces = namespaces;
            this.classes = classes;
            this.name = name;
            this.parameters = parameters;
            this.start = start;
            this.bodyOpen = bodyOpen;
            this.bodyClose = bodyClose;
        }

        boolean contains(int offset) {
            return offset >= start && offset <= bodyClose;
        }

        boolean isConstructor() {
            return !classes.isEmpty() && name.equals(classes.get(classes.size() - 1));
        }

        /** Whether a call with that many arguments can be one of this function. */
        boolean accepts(int argumentCount) {
            long required = parameters.stream().filter(p -> !p.hasDefault()).count();
            return argumentCount >= required && argumentCount <= parameters.size();
        }

        int parameterIndex(String parameterName) {
            for (int i = 0; i < parameters.size(); ++i) {
                if (parameters.get(i).name().equals(parameterName)) {
                    return i;
                }
            }
            return -1;
        }

        String qualifiedName() {
            List<String> parts = new ArrayList<>(classes);
            parts.add(name);
            return String.join("::", parts);
        }

        Statements.Statement body() {
            if (body == null) {
                body = Statements.parse(source.code, bodyOpen, bodyClose);
            }
            return body;
        }

        @Override
        public String toString() {
            return qualifiedName() + " (" + source.path + ":" + source.lineOf(start) + ")";
        }
    }

    private static final Pattern NAMESPACE = Pattern.compile("^(?:inline\\s+)?namespace\\b\\s*([\\w:]*)\\s*$");
    private static final Pattern CLASS_HEAD = Pattern.compile(
            "^(?:template\\s*<[^{]*>\\s*)?(?:class|struct|union)\\s+(?:[A-Z_][A-Z0-9_]*\\s+)*(\\w+)\\s*"
                    + "(?:final\\s*)?(?::[^{]*)?$",
            Pattern.DOTALL);
    private static final Pattern ACCESS =
            Pattern.compile("^\\s*(?:public|protected|private)\\s*(?:Q_SLOTS\\s*)?:(?!:)");
    private static final Pattern FUNCTION_NAME =
            Pattern.compile("(~?[A-Za-z_]\\w*(?:\\s*::\\s*~?[A-Za-z_]\\w*)*)\\s*$");
    private static final Pattern USING = Pattern.compile("\\busing\\s+((?:\\w+::)+)(\\w+)\\s*;");

    final String path;
    final String text;
    final String code;
    final NavigableMap<Integer, Literal> literals = new TreeMap<>();
    final List<Comment> comments = new ArrayList<>();
    final List<Function> functions = new ArrayList<>();
    final List<ClassScope> classScopes = new ArrayList<>();
    /** using declarations: the name they bring in, to its qualified name. */
    final Map<String, String> usings = new HashMap<>();
    private final int[] lineStarts;

    CppSource(String path, String text) {
        this.path = path;
        this.text = text;
        this.code = mask(text);
        List<Integer> starts = new ArrayList<>(List.of(0));
        for (int i = 0; i < text.length(); ++i) {
            if (text.charAt(i) == '\n') {
                starts.add(i + 1);
            }
        }
        lineStarts = starts.stream().mapToInt(Integer::intValue).toArray();
        parseRegion(0, code.length(), List.of(), List.of());
        Matcher using = USING.matcher(code);
        while (using.find()) {
            usings.put(using.group(2), using.group(1) + using.group(2));
        }
    }

    int lineOf(int offset) {
        int index = Arrays.binarySearch(lineStarts, offset);
        return (index >= 0 ? index : -index - 2) + 1;
    }

    String where(int offset) {
        return path + ":" + lineOf(offset);
    }

    /** The function whose definition holds offset, or null. */
    Function functionAt(int offset) {
        for (Function function : functions) {
            if (function.contains(offset)) {
                return function;
            }
        }
        return null;
    }

    /** The literal that starts at offset (its opening quote), or null. */
    Literal literalAt(int offset) {
        return literals.get(offset);
    }

    /** The offset of the bracket that closes the one at open. */
    int matching(int open) {
        char opening = code.charAt(open);
        char closing = opening == '(' ? ')' : opening == '[' ? ']' : opening == '{' ? '}' : '>';
        int depth = 0;
        for (int i = open; i < code.length(); ++i) {
            char c = code.charAt(i);
            if (c == opening) {
                ++depth;
            } else if (c == closing && --depth == 0) {
                return i;
            }
        }
        return code.length() - 1;
    }

    /** The arguments between the parentheses at open, as [start, end) offset pairs. */
    List<int[]> arguments(int open) {
        List<int[]> result = new ArrayList<>();
        int close = matching(open);
        int depth = 0;
        int start = open + 1;
        for (int i = open + 1; i < close; ++i) {
            char c = code.charAt(i);
            if (c == '(' || c == '[' || c == '{') {
                ++depth;
            } else if (c == ')' || c == ']' || c == '}') {
                --depth;
            } else if (c == ',' && depth == 0) {
                result.add(new int[] {start, i});
                start = i + 1;
            }
        }
        if (!code.substring(start, close).isBlank() || !result.isEmpty()) {
            result.add(new int[] {start, close});
        }
        return result;
    }

    /**
     * The value of a string literal expression from start to end: one literal or adjacent
     * ones, optionally in QStringLiteral() or QLatin1String(); null for anything else.
     */
    String stringValue(int start, int end) {
        String expression = code.substring(start, end).trim();
        Matcher wrapped =
                Pattern.compile("^(?:QStringLiteral|QLatin1String|QLatin1StringView|u)\\s*\\(").matcher(expression);
        if (wrapped.find()) {
            int open = code.indexOf('(', start);
            return stringValue(open + 1, matching(open));
        }
        StringBuilder value = new StringBuilder();
        int i = start;
        boolean any = false;
        while (i < end) {
            char c = code.charAt(i);
            if (Character.isWhitespace(c)) {
                ++i;
            } else if (literals.containsKey(i)) {
                Literal literal = literals.get(i);
                value.append(literal.value());
                i = literal.end();
                any = true;
            } else {
                return null;
            }
        }
        return any ? value.toString() : null;
    }

    private String mask(String source) {
        char[] out = source.toCharArray();
        int n = source.length();
        int i = 0;
        boolean lineStart = true;
        while (i < n) {
            char c = source.charAt(i);
            if (lineStart && c == '#') {
                int end = i;
                while (end < n && source.charAt(end) != '\n') {
                    boolean continued = source.charAt(end) == '\\' && end + 1 < n && source.charAt(end + 1) == '\n';
                    end += continued ? 2 : 1;
                }
                blank(out, i, end);
                i = end;
                continue;
            }
            if (c == '\n') {
                lineStart = true;
                ++i;
                continue;
            }
            if (!Character.isWhitespace(c)) {
                lineStart = false;
            }
            if (c == '/' && i + 1 < n && source.charAt(i + 1) == '/') {
                int end = source.indexOf('\n', i);
                end = end < 0 ? n : end;
                comments.add(new Comment(i, end, source.substring(i + 2, end).trim()));
                blank(out, i, end);
                i = end;
            } else if (c == '/' && i + 1 < n && source.charAt(i + 1) == '*') {
                int end = source.indexOf("*/", i + 2);
                end = end < 0 ? n : end + 2;
                comments.add(new Comment(i, end, source.substring(i + 2, Math.max(i + 2, end - 2)).trim()));
                blank(out, i, end);
                i = end;
            } else if (c == 'R' && i + 1 < n && source.charAt(i + 1) == '"'
                    && (i == 0 || !Character.isLetterOrDigit(source.charAt(i - 1)) || source.charAt(i - 1) == '8'
                            || "uUL".indexOf(source.charAt(i - 1)) >= 0)) {
                int open = source.indexOf('(', i + 2);
                String delimiter = ")" + source.substring(i + 2, open) + "\"";
                int close = source.indexOf(delimiter, open);
                int end = close < 0 ? n : close + delimiter.length();
                literals.put(i + 1, new Literal(i + 1, end, source.substring(open + 1, Math.max(open + 1, close))));
                blank(out, i + 2, end - 1);
                i = end;
            } else if (c == '"') {
                StringBuilder value = new StringBuilder();
                int j = i + 1;
                while (j < n && source.charAt(j) != '"' && source.charAt(j) != '\n') {
                    if (source.charAt(j) == '\\' && j + 1 < n) {
                        j = unescape(source, j, value);
                    } else {
                        value.append(source.charAt(j++));
                    }
                }
                int end = Math.min(j + 1, n);
                literals.put(i, new Literal(i, end, value.toString()));
                blank(out, i + 1, end - 1);
                i = end;
            } else if (c == '\'' && (i == 0 || !Character.isLetterOrDigit(source.charAt(i - 1)))) {
                int j = i + 1;
                while (j < n && source.charAt(j) != '\'' && source.charAt(j) != '\n') {
                    j += source.charAt(j) == '\\' ? 2 : 1;
                }
                blank(out, i + 1, Math.min(j, n));
                i = Math.min(j + 1, n);
            } else {
                ++i;
            }
        }
        return new String(out);
    }

    private static int unescape(String source, int backslash, StringBuilder value) {
        char next = source.charAt(backslash + 1);
        switch (next) {
        case 'n' -> value.append('\n');
        case 't' -> value.append('\t');
        case 'r' -> value.append('\r');
        case '0' -> value.append('\0');
        case 'x' -> {
            int end = backslash + 2;
            while (end < source.length() && Character.digit(source.charAt(end), 16) >= 0) {
                ++end;
            }
            value.append((char) Integer.parseInt(source.substring(backslash + 2, end), 16));
            return end;
        }
        default -> value.append(next);
        }
        return backslash + 2;
    }

    private static void blank(char[] out, int from, int to) {
        for (int i = from; i < to && i < out.length; ++i) {
            if (out[i] != '\n') {
                out[i] = ' ';
            }
        }
    }

    private void parseRegion(int from, int to, List<String> namespaces, List<String> classes) {
        int headerStart = from;
        int i = from;
        while (i < to) {
            char c = code.charAt(i);
            if (c == ';' || c == '}') {
                headerStart = i + 1;
                ++i;
            } else if (c == '(') {
                i = matching(i) + 1;
            } else if (c == '{') {
                int close = matching(i);
                String header = code.substring(headerStart, i);
                Matcher access = ACCESS.matcher(header);
                while (access.find()) {
                    headerStart += access.end();
                    header = code.substring(headerStart, i);
                    access = ACCESS.matcher(header);
                }
                String trimmed = header.trim();
                Matcher namespace = NAMESPACE.matcher(trimmed);
                Matcher classHead = CLASS_HEAD.matcher(trimmed);
                if (namespace.matches()) {
                    List<String> inner = new ArrayList<>(namespaces);
                    if (!namespace.group(1).isEmpty()) {
                        inner.addAll(Arrays.asList(namespace.group(1).split("::")));
                    }
                    parseRegion(i + 1, close, inner, classes);
                } else if (classHead.matches()) {
                    List<String> inner = new ArrayList<>(classes);
                    inner.add(classHead.group(1));
                    classScopes.add(new ClassScope(List.copyOf(namespaces), List.copyOf(inner)));
                    parseRegion(i + 1, close, namespaces, inner);
                } else if (trimmed.startsWith("extern \"C\"")) {
                    parseRegion(i + 1, close, namespaces, classes);
                } else if (trimmed.contains("(") && !trimmed.startsWith("enum")) {
                    if (isBracedInitializer(headerStart, i)) {
                        // A member initialized with braces in a constructor's initializer list.
                        i = close + 1;
                        continue;
                    }
                    addFunction(headerStart, i, close, namespaces, classes);
                }
                headerStart = close + 1;
                i = close + 1;
            } else {
                ++i;
            }
        }
    }

    private boolean isBracedInitializer(int headerStart, int brace) {
        int open = code.indexOf('(', headerStart);
        int close = matching(open);
        String afterParameters = code.substring(close + 1, brace);
        if (!afterParameters.matches("(?s)\\s*(?:const\\s*)?(?:noexcept\\s*)?:.*")) {
            return false;
        }
        String before = code.substring(close + 1, brace).stripTrailing();
        char last = before.charAt(before.length() - 1);
        return (Character.isLetterOrDigit(last) || last == '_' || last == '>')
                && !before.matches("(?s).*\\b(?:const|override|final|noexcept)$");
    }

    private void addFunction(int headerStart, int bodyOpen, int bodyClose, List<String> namespaces,
            List<String> classes) {
        int open = code.indexOf('(', headerStart);
        Matcher name = FUNCTION_NAME.matcher(code.substring(headerStart, open));
        if (!name.find()) {
            return;
        }
        List<String> qualified = new ArrayList<>(Arrays.asList(name.group(1).replaceAll("\\s+", "").split("::")));
        String functionName = qualified.remove(qualified.size() - 1);
        if (functionName.startsWith("operator") || functionName.matches("if|for|while|switch|return")) {
            return;
        }
        List<String> functionClasses = new ArrayList<>(classes);
        List<String> functionNamespaces = new ArrayList<>(namespaces);
        for (String part : qualified) {
            // Namespaces mirror Java packages, in lower case; classes start upper-case.
            if (Character.isUpperCase(part.charAt(0)) || !functionClasses.isEmpty()) {
                functionClasses.add(part);
            } else {
                functionNamespaces.add(part);
            }
        }
        List<Parameter> parameters = new ArrayList<>();
        for (int[] argument : arguments(open)) {
            String parameter = code.substring(argument[0], argument[1]).trim();
            int defaultValue = parameter.indexOf('=');
            boolean hasDefault = defaultValue >= 0;
            if (hasDefault) {
                parameter = parameter.substring(0, defaultValue).trim();
            }
            Matcher parts = Pattern.compile("^(.*?)([A-Za-z_]\\w*)$", Pattern.DOTALL).matcher(parameter);
            if (parts.matches() && !parts.group(1).isBlank() && !parts.group(1).trim().endsWith("::")) {
                String rawType = parts.group(1).trim();
                String type = rawType.replaceAll("\\bconst\\b|[&*]", " ").trim().replaceAll("\\s+", " ");
                parameters.add(new Parameter(type, rawType, parts.group(2), hasDefault));
            } else {
                parameters.add(new Parameter(parameter, parameter, "", hasDefault));
            }
        }
        functions.add(new Function(this, List.copyOf(functionNamespaces), List.copyOf(functionClasses),
                functionName, parameters, headerStart + name.start(1), bodyOpen, bodyClose));
    }
}
