// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/** A file of Android's public API in metalava's signature format 2.0 (api-<level>.txt). */
final class SignatureFile {
    record Declared(Reference.Kind kind, String name, String descriptor, Set<String> modifiers, String value,
            boolean deprecated, String declaration) {
    }

    record DeclaredClass(String name, Set<String> modifiers, String superName, List<String> interfaces,
            boolean deprecated, String declaration, List<Declared> members) {
    }

    private static final Pattern PACKAGE = Pattern.compile("^package ([\\w.]+) \\{$");
    private static final Pattern CLASS = Pattern.compile(
            "^  (.*?)\\b(class|interface|@interface|enum) ([\\w.]+)(<.*?>)?(?: extends (.+?))?"
                    + "(?: implements (.+?))? \\{$");
    private static final Pattern MEMBER = Pattern.compile("^    (ctor|method|field) (.*)$");
    private static final Pattern ANNOTATION = Pattern.compile("@[\\w.]+(\\((?:[^()\"]|\"[^\"]*\")*\\))?\\s*");
    private static final Set<String> MODIFIERS = Set.of("public", "protected", "private", "static", "final",
            "abstract", "default", "synchronized", "native", "transient", "volatile", "strictfp", "sealed");

    private SignatureFile() {
    }

    static Map<String, DeclaredClass> read(Path file) throws IOException {
        Map<String, DeclaredClass> classes = new LinkedHashMap<>();
        String packageName = null;
        DeclaredClass current = null;
        Map<String, String> classTypeVariables = Map.of();
        int lineNumber = 0;
        for (String line : Files.readAllLines(file)) {
            ++lineNumber;
            try {
                Matcher packageLine = PACKAGE.matcher(line);
                Matcher classLine = CLASS.matcher(line);
                Matcher memberLine = MEMBER.matcher(line);
                if (packageLine.matches()) {
                    packageName = packageLine.group(1);
                } else if (classLine.matches()) {
                    boolean deprecated = classLine.group(1).contains("@Deprecated");
                    Set<String> modifiers = modifiers(strip(classLine.group(1)));
                    boolean isInterface = classLine.group(2).equals("interface");
                    if (isInterface) {
                        modifiers.add("interface");
                    }
                    String name = Types.jniClassName(packageName + "." + classLine.group(3));
                    classTypeVariables = typeVariables(classLine.group(4));
                    List<String> supertypes = classLine.group(5) == null ? List.of() : names(classLine.group(5));
                    List<String> interfaces = new ArrayList<>(isInterface ? supertypes : List.of());
                    if (classLine.group(6) != null) {
                        interfaces.addAll(names(classLine.group(6)));
                    }
                    String superName = isInterface || supertypes.isEmpty() ? null : supertypes.get(0);
                    if ("java/lang/Object".equals(superName)) {
                        superName = null;
                    }
                    current = new DeclaredClass(name, modifiers, superName, interfaces, deprecated,
                            strip(line.trim().replaceAll("\\s*\\{$", "")), new ArrayList<>());
                    classes.put(name, current);
                } else if (memberLine.matches()) {
                    if (current == null) {
                        throw new IOException("member outside a class");
                    }
                    current.members().add(member(memberLine.group(1), memberLine.group(2), current.name(),
                            classTypeVariables));
                } else if (line.equals("  }")) {
                    current = null;
                }
            } catch (RuntimeException | IOException e) {
                throw new IOException(file + ":" + lineNumber + ": " + e.getMessage(), e);
            }
        }
        return classes;
    }

    private static Declared member(String kindWord, String text, String owner, Map<String, String> classVariables)
            throws IOException {
        boolean deprecated = text.contains("@Deprecated");
        String body = text;
        String value = null;
        int end = endOfDeclaration(body);
        if (end < 0) {
            throw new IOException("no ';' in " + text);
        }
        body = strip(body.substring(0, end)).trim();
        String declaration = kindWord + " " + body + ";";
        Reference.Kind kind = Reference.Kind.of(kindWord);
        if (kind == Reference.Kind.FIELD) {
            int equals = body.indexOf(" = ");
            if (equals >= 0) {
                value = body.substring(equals + 3).trim();
                body = body.substring(0, equals).trim();
            }
        }
        // Throws clauses are no part of a descriptor.
        int throwsAt = body.indexOf(" throws ");
        if (throwsAt >= 0) {
            body = body.substring(0, throwsAt);
        }
        Set<String> modifiers = new LinkedHashSet<>();
        String rest = body;
        while (true) {
            int space = rest.indexOf(' ');
            if (space < 0 || !MODIFIERS.contains(rest.substring(0, space))) {
                break;
            }
            modifiers.add(rest.substring(0, space));
            rest = rest.substring(space + 1);
        }
        Map<String, String> variables = new HashMap<>(classVariables);
        if (rest.startsWith("<")) {
            int close = matchingAngle(rest);
            variables.putAll(typeVariables(rest.substring(0, close + 1)));
            rest = rest.substring(close + 1).trim();
        }
        if (kind == Reference.Kind.FIELD) {
            int space = lastTopLevelSpace(rest);
            String type = rest.substring(0, space);
            String name = rest.substring(space + 1);
            return new Declared(kind, name, Types.descriptor(type, variables), modifiers, value, deprecated,
                    declaration);
        }
        int open = rest.indexOf('(');
        String head = rest.substring(0, open).trim();
        List<String> parameters = Types.splitTopLevel(rest.substring(open + 1, rest.lastIndexOf(')')));
        if (kind == Reference.Kind.CONSTRUCTOR) {
            return new Declared(kind, "<init>", Types.methodDescriptor(parameters, "void", variables), modifiers,
                    null, deprecated, declaration);
        }
        int space = lastTopLevelSpace(head);
        String returnType = head.substring(0, space);
        String name = head.substring(space + 1);
        return new Declared(kind, name, Types.methodDescriptor(parameters, returnType, variables), modifiers, null,
                deprecated, declaration);
    }

    /** The ';' that ends the declaration: the last one outside a string, before a comment. */
    private static int endOfDeclaration(String text) {
        boolean inString = false;
        int end = -1;
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c == '"' && (i == 0 || text.charAt(i - 1) != '\\')) {
                inString = !inString;
            } else if (!inString && c == ';') {
                end = i;
            } else if (!inString && c == '/' && i + 1 < text.length() && text.charAt(i + 1) == '/') {
                break;
            }
        }
        return end;
    }

    private static int matchingAngle(String text) {
        int depth = 0;
        for (int i = 0; i < text.length(); ++i) {
            if (text.charAt(i) == '<') {
                ++depth;
            } else if (text.charAt(i) == '>' && --depth == 0) {
                return i;
            }
        }
        throw new IllegalArgumentException("unbalanced <> in " + text);
    }

    private static int lastTopLevelSpace(String text) {
        int depth = 0;
        int last = -1;
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c == '<') {
                ++depth;
            } else if (c == '>') {
                --depth;
            } else if (c == ' ' && depth == 0) {
                last = i;
            }
        }
        if (last < 0) {
            throw new IllegalArgumentException("no type before the name in " + text);
        }
        return last;
    }

    /** "<T extends java.security.spec.KeySpec, U>" maps T to its bound and U to java.lang.Object. */
    private static Map<String, String> typeVariables(String declaration) {
        Map<String, String> variables = new HashMap<>();
        if (declaration == null) {
            return variables;
        }
        for (String variable : Types.splitTopLevel(declaration.substring(1, declaration.length() - 1))) {
            String[] parts = variable.trim().split("\\s+extends\\s+", 2);
            String bound = parts.length > 1 ? Types.eraseGenerics(parts[1].split("&")[0]).trim() : "java.lang.Object";
            variables.put(parts[0].trim(), bound);
        }
        return variables;
    }

    /** "java.io.Closeable java.io.Flushable" in JNI form. */
    private static List<String> names(String list) {
        List<String> result = new ArrayList<>();
        for (String name : Types.eraseGenerics(list).trim().split("[\\s,]+")) {
            result.add(Types.jniClassName(name));
        }
        return result;
    }

    private static Set<String> modifiers(String text) {
        Set<String> result = new LinkedHashSet<>();
        for (String word : text.trim().split("\\s+")) {
            if (MODIFIERS.contains(word)) {
                result.add(word);
            }
        }
        return result;
    }

    static String strip(String text) {
        return ANNOTATION.matcher(text).replaceAll("");
    }
}
