// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** Java source types turned into JNI descriptors. */
final class Types {
    private static final Map<String, String> PRIMITIVES = Map.of("boolean", "Z", "byte", "B", "char", "C",
            "short", "S", "int", "I", "long", "J", "float", "F", "double", "D", "void", "V");

    private Types() {
    }

    /** text without its type arguments: "Class<? extends A<B>>[]" becomes "Class[]". */
    static String eraseGenerics(String text) {
        StringBuilder result = new StringBuilder();
        int depth = 0;
        for (char c : text.toCharArray()) {
            if (c == '<') {
                ++depth;
            } else if (c == '>') {
                --depth;
            } else if (depth == 0) {
                result.append(c);
            }
        }
        return result.toString();
    }

    /** Splits at the commas outside type arguments and parentheses. */
    static List<String> splitTopLevel(String text) {
        List<String> parts = new ArrayList<>();
        int depth = 0;
        int start = 0;
        for (int i = 0; i < text.length(); ++i) {
            char c = text.charAt(i);
            if (c == '<' || c == '(') {
                ++depth;
            } else if (c == '>' || c == ')') {
                --depth;
            } else if (c == ',' && depth == 0) {
                parts.add(text.substring(start, i).trim());
                start = i + 1;
            }
        }
        if (!text.substring(start).isBlank()) {
            parts.add(text.substring(start).trim());
        }
        return parts;
    }

    /**
     * The JNI name of a dotted class name: the package is the lower-case part, the first
     * upper-case part is the top-level class and the rest are nested classes
     * (java.security.KeyStore.Entry is java/security/KeyStore$Entry). A name without a
     * package is one of java.lang's, as the signature files write them.
     */
    static String jniClassName(String dotted) {
        String[] parts = dotted.split("\\.");
        int first = 0;
        while (first < parts.length - 1 && !Character.isUpperCase(parts[first].charAt(0))) {
            ++first;
        }
        if (first == 0) {
            return "java/lang/" + String.join("$", parts);
        }
        return String.join("/", List.of(parts).subList(0, first)) + "/"
                + String.join("$", List.of(parts).subList(first, parts.length));
    }

    /**
     * The descriptor of a source type: "java.lang.String..." is "[Ljava/lang/String;".
     * typeVariables maps each type variable in scope to its erasure's dotted name.
     */
    static String descriptor(String type, Map<String, String> typeVariables) {
        String text = eraseGenerics(type).trim();
        StringBuilder dimensions = new StringBuilder();
        while (true) {
            if (text.endsWith("[]")) {
                text = text.substring(0, text.length() - 2).trim();
            } else if (text.endsWith("...")) {
                text = text.substring(0, text.length() - 3).trim();
            } else {
                break;
            }
            dimensions.append('[');
        }
        String primitive = PRIMITIVES.get(text);
        if (primitive != null) {
            return dimensions + primitive;
        }
        String erased = typeVariables.getOrDefault(text, text);
        return dimensions + "L" + jniClassName(erased) + ";";
    }

    static String methodDescriptor(List<String> parameterTypes, String returnType, Map<String, String> typeVariables) {
        StringBuilder result = new StringBuilder("(");
        for (String parameter : parameterTypes) {
            result.append(descriptor(parameter, typeVariables));
        }
        return result.append(')').append(descriptor(returnType, typeVariables)).toString();
    }
}
