// SPDX-License-Identifier: BSD-3-Clause
package org.credvault.apicheck;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The project's own facts for the check (project.tsv): the library's minimum API level,
 * the places where the code hard-codes Android's constants, and the differences from
 * Android that the host's stand-in classes keep on purpose.
 */
final class Project {
    /** A hard-coded constant: the declaration (or function) in file, and the constants its operands are. */
    record HardCoded(String file, String declaration, List<String> constants) {
    }

    /** A difference of a stand-in class that the check lets pass, and why. */
    record Allowance(String javaClass, String member, String descriptor, String difference, String reason) {
        boolean matches(String otherClass, String otherMember, String otherDescriptor, String otherDifference) {
            return javaClass.equals(otherClass) && member.equals(otherMember) && descriptor.equals(otherDescriptor)
                    && difference.equals(otherDifference);
        }
    }

    int minimumLevel;
    final List<HardCoded> hardCoded = new ArrayList<>();
    final List<Allowance> allowances = new ArrayList<>();

    static Project load(Path file) throws IOException {
        Project project = new Project();
        int lineNumber = 0;
        for (String line : Files.readAllLines(file)) {
            ++lineNumber;
            if (line.isBlank() || line.startsWith("#")) {
                continue;
            }
            String[] f = line.split("\t", -1);
            switch (f[0]) {
            case "minimum-level" -> project.minimumLevel = Integer.parseInt(f[1]);
            case "constant" -> project.hardCoded.add(new HardCoded(f[1], f[2], List.of(f[3].split("\\s*\\|\\s*"))));
            case "allow" -> project.allowances.add(new Allowance(f[1], f[2], f[3], f[4], f[5]));
            default -> throw new IOException(file + ":" + lineNumber + ": unknown line " + f[0]);
            }
        }
        if (project.minimumLevel == 0) {
            throw new IOException(file + ": no minimum-level line");
        }
        return project;
    }
}
