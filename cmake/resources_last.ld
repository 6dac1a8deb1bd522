/* The module's resources go last in the image, after the relocations, so that
   kexpack can replace them in an installer by rewriting the end of the file. */
SECTIONS
{
  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }
}
INSERT AFTER .reloc;
