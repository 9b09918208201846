/* The layout of setup.exe: three sections, so that the headers, the section
   table included, fit the first 512 bytes of the file.

   .text   the code and its read-only data (texts and tables): both are only
           read, so they share one read-only page protection
   .rsrc   the import tables, which the loader writes, and the names of the
           calls looked up at run time, then the resources: one writable
           section, so that none takes a 512-byte block of its own; the
           loader finds the tables and the resources through the data
           directories, not by the section's name
   .bss    the read buffer of the copy stage: uninitialised, so it takes
           memory only, and no byte of the file

   The program has no initialised writable data, no constructors, no
   thread-local data and no unwind tables. Should a change bring in a
   section that is not placed here, the link fails (--orphan-handling=error)
   rather than quietly growing a section or dropping one. */
OUTPUT_FORMAT(pei-i386)
SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);
  .text __image_base__ + __section_alignment__ :
  {
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.rdata)
    *(SORT(.rdata$*))
  }
  .rsrc BLOCK(__section_alignment__) :
  {
    /* The resources first: the linker makes the resource directory the
       start of the section named .rsrc. */
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
    . = ALIGN(4);
    /* The linker takes the import directory and the import address table
       from these symbols, where it finds no section named .idata. */
    ".idata$2" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    /* The end of the import directory. */
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    ".idata$4" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$4))
    ".idata$5" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$5))
    ".idata$6" = ABSOLUTE(.) - __image_base__;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
    /* The names of the calls looked up at run time, beside those of the
       calls imported. */
    *(.lookup)
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(.bss$*)
    *(COMMON)
  }
  /DISCARD/ :
  {
    *(.drectve)
    *(.note.GNU-stack)
  }
}
