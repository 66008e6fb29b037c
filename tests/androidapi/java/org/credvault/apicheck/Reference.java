// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Deque;
import java.util.HashSet;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;

/**
 * Android's API for the classes the library uses, as reference.tsv records it: each class
 * and member with the API levels that declare it. Class names are in JNI form
 * (android/os/Build$VERSION).
 */
final class Reference {
    static final int UNBOUNDED = Integer.MAX_VALUE;

    enum Kind {
        CLASS("class"), CONSTRUCTOR("ctor"), METHOD("method"), FIELD("field");

        final String word;

        Kind(String word) {
            this.word = word;
        }

        static Kind of(String word) {
            for (Kind kind : values()) {
                if (kind.word.equals(word)) {
                    return kind;
                }
            }
            throw new IllegalArgumentException("unknown kind " + word);
        }
    }

    /**
     * A class or interface. modifiers holds the keywords of its declaration, "interface"
     * among them for an interface; superName is null for interfaces and java/lang/Object.
     */
    record ApiClass(String name, Set<String> modifiers, String superName, List<String> interfaces, int since,
            int until, String origin, String declaration) {
        boolean isInterface() {
            return modifiers.contains("interface");
        }

        boolean isAbstract() {
            return modifiers.contains("abstract") || isInterface();
        }
    }

    /** A constructor, method or field; value is the constant's Java literal, or null. */
    record ApiMember(String owner, Kind kind, String name, String descriptor, Set<String> modifiers, int since,
            int until, int deprecated, String value, String origin, String declaration) {
        boolean isStatic() {
            return modifiers.contains("static");
        }

        /** The declaration as the reference gives it, with its JNI descriptor and levels. */
        String describe() {
            StringBuilder text = new StringBuilder(owner).append(": ").append(declaration);
            text.append("  ").append(name).append(' ').append(descriptor);
            text.append(", ").append(Levels.describeRange(since, until, origin));
            if (deprecated != 0) {
                text.append(", deprecated from API ").append(deprecated);
            }
            return text.toString();
        }
    }

    private final Map<String, ApiClass> classes = new LinkedHashMap<>();
    private final Map<String, List<ApiMember>> members = new LinkedHashMap<>();

    void add(ApiClass apiClass) {
        classes.put(apiClass.name(), apiClass);
        members.computeIfAbsent(apiClass.name(), k -> new ArrayList<>());
    }

    void add(ApiMember member) {
        members.computeIfAbsent(member.owner(), k -> new ArrayList<>()).add(member);
    }

    ApiClass apiClass(String name) {
        return classes.get(name);
    }

    Iterable<ApiClass> classes() {
        return classes.values();
    }

    List<ApiMember> declared(String owner) {
        return members.getOrDefault(owner, List.of());
    }

    ApiMember declared(String owner, Kind kind, String name, String descriptor) {
        for (ApiMember member : declared(owner)) {
            if (member.kind() == kind && member.name().equals(name) && member.descriptor().equals(descriptor)) {
                return member;
            }
        }
        return null;
    }

    /** The class and its supertypes that the reference has, nearest first. */
    List<ApiClass> hierarchy(String name) {
        List<ApiClass> result = new ArrayList<>();
        Deque<String> pending = new ArrayDeque<>(List.of(name));
        Set<String> seen = new HashSet<>();
        while (!pending.isEmpty()) {
            String current = pending.removeFirst();
            ApiClass apiClass = classes.get(current);
            if (!seen.add(current) || apiClass == null) {
                continue;
            }
            result.add(apiClass);
            if (apiClass.superName() != null) {
                pending.addLast(apiClass.superName());
            }
            pending.addAll(apiClass.interfaces());
        }
        return result;
    }

    /** Supertypes of name, itself included, that the reference lacks: a member may hide there. */
    Set<String> missingSupertypes(String name) {
        Set<String> missing = new TreeSet<>();
        for (ApiClass apiClass : hierarchy(name)) {
            List<String> supertypes = new ArrayList<>(apiClass.interfaces());
            if (apiClass.superName() != null) {
                supertypes.add(apiClass.superName());
            }
            for (String supertype : supertypes) {
                if (!classes.containsKey(supertype)) {
                    missing.add(supertype);
                }
            }
        }
        return missing;
    }

    /**
     * The member that a JNI lookup on owner finds: constructors only in owner itself,
     * methods and fields in owner or its supertypes.
     */
    ApiMember find(String owner, Kind kind, String name, String descriptor) {
        if (kind == Kind.CONSTRUCTOR) {
            return declared(owner, kind, name, descriptor);
        }
        for (ApiClass apiClass : hierarchy(owner)) {
            ApiMember member = declared(apiClass.name(), kind, name, descriptor);
            if (member != null) {
                return member;
            }
        }
        return null;
    }

    /** Every member called name that owner declares or inherits, for telling what exists instead. */
    List<ApiMember> named(String owner, String name) {
        List<ApiMember> result = new ArrayList<>();
        List<ApiClass> scope = name.equals("<init>") ? List.of(classes.get(owner)) : hierarchy(owner);
        for (ApiClass apiClass : scope) {
            for (ApiMember member : declared(apiClass.name())) {
                if (member.name().equals(name)) {
                    result.add(member);
                }
            }
        }
        return result;
    }

    /** The class of the reference whose simple name (after the last / or $) is simpleName. */
    List<ApiClass> bySimpleName(String simpleName) {
        List<ApiClass> result = new ArrayList<>();
        for (ApiClass apiClass : classes.values()) {
            String name = apiClass.name();
            if (name.substring(Math.max(name.lastIndexOf('/'), name.lastIndexOf('$')) + 1).equals(simpleName)) {
                result.add(apiClass);
            }
        }
        return result;
    }

    // The file: tab-separated lines, # starts a comment line.
    //   class  <name> <modifiers> <extends|-> <implements|-> <since> <until|-> <origin> <declaration>
    //   ctor|method|field <owner> <name> <descriptor> <modifiers> <since> <until|-> <deprecated|-> <value|->
    //          <origin> <declaration>

    static Reference load(Path file) throws IOException {
        Reference reference = new Reference();
        int lineNumber = 0;
        for (String line : Files.readAllLines(file)) {
            ++lineNumber;
            if (line.isBlank() || line.startsWith("#")) {
                continue;
            }
            String[] f = line.split("\t", -1);
            try {
                if (f[0].equals("class")) {
                    reference.add(new ApiClass(f[1], words(f[2]), dash(f[3]),
                            f[4].equals("-") ? List.of() : List.of(f[4].split(" ")), Integer.parseInt(f[5]),
                            level(f[6]), f[7], f[8]));
                } else {
                    reference.add(new ApiMember(f[1], Kind.of(f[0]), f[2], f[3], words(f[4]), Integer.parseInt(f[5]),
                            level(f[6]), f[7].equals("-") ? 0 : Integer.parseInt(f[7]), dash(f[8]), f[9], f[10]));
                }
            } catch (RuntimeException e) {
                throw new IOException(file + ":" + lineNumber + ": cannot read this line: " + e.getMessage(), e);
            }
        }
        return reference;
    }

    void write(Path file, List<String> header) throws IOException {
        List<String> lines = new ArrayList<>(header);
        for (ApiClass c : classes.values()) {
            lines.add(String.join("\t", "class", c.name(), String.join(" ", c.modifiers()),
                    c.superName() == null ? "-" : c.superName(),
                    c.interfaces().isEmpty() ? "-" : String.join(" ", c.interfaces()), Integer.toString(c.since()),
                    c.until() == UNBOUNDED ? "-" : Integer.toString(c.until()), c.origin(), c.declaration()));
            for (ApiMember m : declared(c.name())) {
                lines.add(String.join("\t", m.kind().word, m.owner(), m.name(), m.descriptor(),
                        String.join(" ", m.modifiers()), Integer.toString(m.since()),
                        m.until() == UNBOUNDED ? "-" : Integer.toString(m.until()),
                        m.deprecated() == 0 ? "-" : Integer.toString(m.deprecated()),
                        m.value() == null ? "-" : m.value(), m.origin(), m.declaration()));
            }
        }
        Files.write(file, lines);
    }

    private static Set<String> words(String text) {
        return new java.util.LinkedHashSet<>(Arrays.asList(text.split(" ")));
    }

    private static String dash(String text) {
        return text.equals("-") ? null : text;
    }

    private static int level(String text) {
        return text.equals("-") ? UNBOUNDED : Integer.parseInt(text);
    }
}
