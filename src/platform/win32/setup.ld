/* The layout of setup.exe (and of the uninstaller): four sections, so that
   the headers, the section table included, fit the first 512 bytes of the
   file.

   .text   the code and its read-only data (texts and tables): both are only
           read, so they share one read-only page protection
   .data   the import tables, which the loader writes, and the names of the
           calls looked up at run time: writable; the loader finds the
           tables through the data directories, not by the section's name
   .bss    the read buffer of the copy stage: uninitialised, so it takes
           memory only, and no byte of the file
   .rsrc   the resources alone, and last: Windows' resource updater
           (UpdateResource, which resource editors and release pipelines
           use) rewrites this section whole and grows it at the end of the
           image, so nothing else may live in it or after it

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
  .data BLOCK(__section_alignment__) :
  {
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
    /* The DLLs' names, from each import library's tail. Each import's own
       member holds 4 bytes there too, only the reference that draws the
       library's head into the link, which has done its work once the
       member is in: discarded below, 4 bytes of the block per import. */
    KEEP (SORT(*:*t.o)(.idata$7))
    /* The names of the calls looked up at run time, beside those of the
       calls imported, setup.exe's digests of its payload and a few of its
       texts: read-only data where the block of the import tables has room
       for it. */
    *(.lookup)
    /* Read-only texts that lld puts in .text, where its image has room, and
       this link here, where GNU ld's has. */
    *(.spare)
  }
  .bss BLOCK(__section_alignment__) :
  {
    *(.bss)
    *(.bss$*)
    *(COMMON)
  }
  /* The linker makes the resource directory the start of the section
     named .rsrc. */
  .rsrc BLOCK(__section_alignment__) :
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
  /DISCARD/ :
  {
    *(.idata$7)
    *(.drectve)
    *(.note.GNU-stack)
  }
}
