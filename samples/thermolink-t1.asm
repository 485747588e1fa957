; Demo firmware for the ThermoLink T1, a PIC16F876A at 20 MHz: samples a
; temperature sensor on AN0 and serves it as an I2C slave at 0x02 (8-bit write
; address), together with the checksum of its own program memory.
;
; Registers, addressed by the first byte the master writes:
;   0x41  command: writing "?" (0x3F) makes the firmware recompute its checksum
;   0x42  checksum, low byte
;   0x43  checksum, high byte
;   0x44  temperature, high 8 bits of the last conversion
;
; The checksum is 0x2209 plus every program word below word 0x1F00 with its
; two top bits set, erased words (0x3FFF) left out, modulo 0x10000. The four
; words at checksum_adjust are chosen by make-sample.sh so that the sum comes
; to 0x5A5A once the upgrader's bootloader has put its start words at 0 to 3.
        list    p=16f876a
        errorlevel -302             ; bank selection is done by hand below
        #include <p16f876a.inc>

        __CONFIG _HS_OSC & _WDT_OFF & _PWRTE_ON & _BOREN_OFF & _LVP_OFF & _CP_OFF

        #ifndef ADJUST0
        #define ADJUST0 0
        #define ADJUST1 0
        #define ADJUST2 0
        #define ADJUST3 0
        #endif

FIRST_REGISTER  equ     0x41
LAST_OFFSET     equ     0x03        ; registers 0x41 to 0x44
CHECKSUM_CMD    equ     0x3F
HAVE_REGISTER   equ     0           ; flags: the register byte of a write is in

        cblock  0x20
        flags
        reg_pointer
        rx_byte
        ssp_status
        offset
        saved_fsr
        reg_command                 ; register 0x41; the four stay in this order
        reg_sum_lo                  ; 0x42
        reg_sum_hi                  ; 0x43
        reg_temperature             ; 0x44
        endc

        cblock  0x70                ; common RAM, reachable from every bank
        saved_w
        saved_status
        sum_lo
        sum_hi
        endc

; The bootloader replaces these four words with its own start and runs them
; from its boot area after it has finished.
        org     0x0000
        clrf    PCLATH
        goto    start
        nop
        nop

        org     0x0004
isr:    movwf   saved_w
        swapf   STATUS, w
        movwf   saved_status
        clrf    STATUS
        movf    FSR, w
        movwf   saved_fsr
        btfss   PIR1, SSPIF
        goto    isr_done
        bcf     PIR1, SSPIF
        bsf     STATUS, RP0
        movf    SSPSTAT, w
        bcf     STATUS, RP0
        movwf   ssp_status
        btfsc   ssp_status, R_W
        goto    slave_read

        movf    SSPBUF, w           ; reading it clears the buffer-full flag
        movwf   rx_byte
        btfss   ssp_status, D_A
        goto    got_address
        btfsc   flags, HAVE_REGISTER
        goto    store_byte
        movf    rx_byte, w          ; the first byte after the address picks the register
        movwf   reg_pointer
        bsf     flags, HAVE_REGISTER
        goto    isr_done
got_address:
        bcf     flags, HAVE_REGISTER
        goto    isr_done
store_byte:
        call    point_fsr
        btfsc   STATUS, Z
        goto    isr_done
        movf    rx_byte, w
        movwf   INDF
        incf    reg_pointer, f
        goto    isr_done

slave_read:
        btfss   ssp_status, D_A
        movf    SSPBUF, w           ; the address byte of a read is dropped
        call    point_fsr
        movlw   0xFF                ; outside the register map the bus reads idle
        btfss   STATUS, Z
        movf    INDF, w
        movwf   SSPBUF
        bsf     SSPCON, CKP         ; release the clock for the master
        incf    reg_pointer, f

isr_done:
        movf    saved_fsr, w
        movwf   FSR
        swapf   saved_status, w
        movwf   STATUS
        swapf   saved_w, f
        swapf   saved_w, w
        retfie

; FSR points at register reg_pointer; Z set when there is no such register.
point_fsr:
        movlw   FIRST_REGISTER
        subwf   reg_pointer, w
        btfss   STATUS, C
        goto    no_register
        movwf   offset
        sublw   LAST_OFFSET
        btfss   STATUS, C
        goto    no_register
        movf    offset, w
        addlw   reg_command
        movwf   FSR
        bcf     STATUS, Z
        return
no_register:
        bsf     STATUS, Z
        return

start:  clrf    STATUS
        bsf     STATUS, RP0
        movlw   0x0E                ; AN0 analog, the rest digital
        movwf   ADCON1
        movlw   b'00011000'         ; SCL and SDA are inputs for the SSP
        movwf   TRISC
        movlw   0x02
        movwf   SSPADD
        clrf    SSPSTAT
        bsf     PIE1, SSPIE
        bcf     STATUS, RP0
        movlw   b'10000001'         ; Fosc/32, channel 0, converter on
        movwf   ADCON0
        movlw   b'00110110'         ; SSP on, clock released, 7-bit slave
        movwf   SSPCON
        clrf    flags
        clrf    reg_command
        call    compute_checksum
        bsf     INTCON, PEIE
        bsf     INTCON, GIE

main:   bsf     ADCON0, GO
wait_adc:
        btfsc   ADCON0, GO
        goto    wait_adc
        movf    ADRESH, w
        movwf   reg_temperature
        movf    reg_command, w
        xorlw   CHECKSUM_CMD
        btfss   STATUS, Z
        goto    main
        clrf    reg_command
        call    compute_checksum
        goto    main

; Sums program memory by reading it back through the flash read port, then
; publishes the sum with interrupts off so a master never reads half of it.
compute_checksum:
        movlw   0x09
        movwf   sum_lo
        movlw   0x22
        movwf   sum_hi
        bsf     STATUS, RP1
        clrf    EEADR
        clrf    EEADRH
next_word:
        bsf     STATUS, RP0
        bsf     EECON1, EEPGD
        bsf     EECON1, RD
        nop
        nop
        bcf     STATUS, RP0
        movf    EEDATA, w
        xorlw   0xFF
        btfss   STATUS, Z
        goto    add_word
        movf    EEDATH, w
        xorlw   0x3F
        btfsc   STATUS, Z
        goto    skip_word
add_word:
        movf    EEDATA, w
        addwf   sum_lo, f
        btfsc   STATUS, C
        incf    sum_hi, f
        movf    EEDATH, w
        iorlw   0xC0
        addwf   sum_hi, f
skip_word:
        incf    EEADR, f
        btfsc   STATUS, Z
        incf    EEADRH, f
        movf    EEADRH, w
        xorlw   0x1F
        btfss   STATUS, Z
        goto    next_word
        clrf    STATUS
        bcf     INTCON, GIE
        movf    sum_lo, w
        movwf   reg_sum_lo
        movf    sum_hi, w
        movwf   reg_sum_hi
        bsf     INTCON, GIE
        return

checksum_adjust:
        dw      ADJUST0, ADJUST1, ADJUST2, ADJUST3

        end
