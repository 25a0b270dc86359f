/*
 * Serialises H.265 parameter records field by field into a byte stream. Each parameter set or
 * slice header gets its own bit writer, which is filled in syntax order, closed with trailing bits
 * and then copied out as a payload. The payload is framed and escaped only afterwards, so the
 * field code never deals with start codes. Nothing is validated: a field written out of order, or
 * with the wrong width, shifts the meaning of every bit after it.
 */
#pragma once

#include <cstdint>
#include <iterator>
#include <vector>

#include "Vulkan/VideoEncodeH265Declarations.hpp"

namespace Ovl::Tests
{
	/** @brief Writes bits most significant first, with the Exp-Golomb codes of H.265 clause 9.2. */
	class RBSPWriter final
	{
		public:

			// Writes the low count bits of value and ignores higher ones. A count of 0 writes
			// nothing, which unsignedCode and the slice header rely on; count must not exceed 64,
			// the width of value.
			void
			bits (uint64_t value, uint32_t count)
			{
				for ( uint32_t index = count; index > 0; --index )
				{
					this->bit(((value >> (index - 1)) & 1U) != 0);
				}
			}

			void
			bit (bool value)
			{
				// m_used at 0 means the last byte is full or none exists yet, so a zeroed byte is
				// opened first. Zero bits then only need to advance the position. Writing 1, 0, 1
				// into an empty writer leaves one byte, 0xA0, with m_used at 3.
				if ( m_used == 0 )
				{
					m_bytes.push_back(0);
				}

				if ( value )
				{
					m_bytes.back() |= static_cast< uint8_t >(0x80U >> m_used);
				}

				m_used = (m_used + 1) % 8;
			}

			/* ue(v). */
			void
			unsignedCode (uint32_t value)
			{
				// Widened to 64 bits before adding 1, so that the largest 32-bit value does not
				// wrap to 0.
				const uint64_t coded = uint64_t{value} + 1;
				uint32_t length = 0;

				// Finds the position of the highest set bit of coded, which is also the number of
				// leading zeros to write. For value 4, coded is 5 (binary 101) and length ends at
				// 2, giving 00 then 101. For value 0, length stays 0 and the code is a single 1.
				while ( (coded >> (length + 1)) != 0 )
				{
					++length;
				}

				this->bits(0, length);
				this->bits(coded, length + 1);
			}

			/* se(v). */
			void
			signedCode (int32_t value)
			{
				// Interleaves the signs so that small magnitudes get short codes: 0, 1, -1, 2, -2
				// map to 0, 1, 2, 3, 4. Positive values land on odd numbers, the others on even
				// ones.
				this->unsignedCode(value > 0 ? static_cast< uint32_t >(2 * value - 1) : static_cast< uint32_t >(-2 * int64_t{value}));
			}

			/* rbsp_trailing_bits(). */
			void
			trailingBits ()
			{
				// The 1 bit is written even when the writer is already on a byte boundary, in
				// which case a whole extra byte 0x80 appears. A reader finds the end of the data
				// by looking for this last 1, so this must be the final write.
				this->bit(true);

				while ( m_used != 0 )
				{
					this->bit(false);
				}
			}

			// Returns a reference into the writer, which later writes change. Before trailingBits
			// the last byte may be only partly filled, its unused low bits being zero.
			[[nodiscard]]
			const std::vector< uint8_t > & bytes () const noexcept { return m_bytes; }

		private:

			std::vector< uint8_t > m_bytes;
			// Bits already taken in the last byte, from 0 to 7.
			uint32_t m_used{0};
	};

	/**
	 * @brief Turns the standard parameter-set records the encoder hands to the driver into VPS, SPS and PPS NAL units
	 * (H.265 clause 7.3, one layer, one sub-layer, no HRD, scaling lists, PCM, tiles or reference sets), each behind an
	 * Annex B start code: what a driver that keeps the records would write.
	 */
	class H265ParameterSetWriter final
	{
		public:

			static constexpr uint32_t VideoParameterSetType{32};
			static constexpr uint32_t SequenceParameterSetType{33};
			static constexpr uint32_t PictureParameterSetType{34};

			/** @brief general_level_idc (30 × the level) of a standard level. */
			static uint32_t
			levelCode (StdVideoH265LevelIdc level) noexcept
			{
				// The standard enumeration numbers the levels consecutively instead of holding the
				// coded value, so this table is indexed by it. Level 4.1 is entry 6 and gives 123.
				// The order must match the enumeration; a value past the end gives 0.
				constexpr uint32_t Codes[]{30, 60, 63, 90, 93, 120, 123, 150, 153, 156, 180, 183, 186};

				return static_cast< uint32_t >(level) < std::size(Codes) ? Codes[level] : 0;
			}

			// The order matters to a decoder: the SPS names a VPS by its id and the PPS names an
			// SPS. The profile and buffer pointers in the VPS and SPS records are dereferenced
			// unchecked, as is the VUI pointer when its flag is set, so they must be valid.
			static std::vector< uint8_t >
			write (const StdVideoH265VideoParameterSet & vps, const StdVideoH265SequenceParameterSet & sps, const StdVideoH265PictureParameterSet & pps)
			{
				std::vector< uint8_t > stream;
				appendUnit(stream, VideoParameterSetType, videoParameterSet(vps));
				appendUnit(stream, SequenceParameterSetType, sequenceParameterSet(sps));
				appendUnit(stream, PictureParameterSetType, pictureParameterSet(pps));

				return stream;
			}

			/**
			 * @brief An IDR slice segment of an I picture for these sets: a real header, then filler bytes in place of the
			 * slice data. Not a picture, but a decoder activates the SPS from it and reports the stream's parameters.
			 */
			static std::vector< uint8_t >
			writeSliceStandIn (const StdVideoH265SequenceParameterSet & sps, const StdVideoH265PictureParameterSet & pps)
			{
				constexpr uint32_t IdrWithLeadingPictures{19};
				RBSPWriter writer;
				// Marks the first slice segment of the picture, so no segment address follows. The
				// next bit is one that only random access pictures such as this IDR carry.
				writer.bit(true);
				writer.bit(false);
				writer.unsignedCode(pps.pps_pic_parameter_set_id);
				// Reserved bits whose number the PPS announces; the header has to carry exactly
				// that many. The conditional fields below follow the same principle, their
				// presence being decided by the flags in the sets already sent.
				writer.bits(0, pps.num_extra_slice_header_bits);
				writer.unsignedCode(STD_VIDEO_H265_SLICE_TYPE_I);

				if ( pps.flags.output_flag_present_flag != 0 )
				{
					writer.bit(true);
				}

				if ( sps.flags.sample_adaptive_offset_enabled_flag != 0 )
				{
					writer.bit(true);
					writer.bit(true);
				}

				// A QP delta of zero keeps the initial QP given by the PPS.
				writer.signedCode(0);

				if ( pps.flags.pps_loop_filter_across_slices_enabled_flag != 0 )
				{
					writer.bit(false);
				}

				/* byte_alignment(). */
				writer.trailingBits();

				// Takes a copy, because the filler goes behind the finished header and not through
				// the bit writer. The filler byte is neither zero nor 3 or less, so it never
				// triggers emulation prevention.
				auto payload = writer.bytes();
				payload.insert(payload.end(), 64, 0x80);

				std::vector< uint8_t > stream;
				appendUnit(stream, IdrWithLeadingPictures, payload);

				return stream;
			}

		private:

			/* A start code, the two-byte header (layer 0, temporal id 0) and the payload with emulation prevention. */
			static void
			appendUnit (std::vector< uint8_t > & stream, uint32_t type, const std::vector< uint8_t > & payload)
			{
				// The type sits one bit up in the first header byte, below a zero bit: the VPS
				// type 32 becomes 0x40. The second byte, 1, is the temporal id plus one. As it is
				// not zero, counting zeros can start afresh with the payload.
				stream.insert(stream.end(), {0, 0, 0, 1, static_cast< uint8_t >(type << 1), 1});
				uint32_t zeros = 0;

				for ( const auto byte : payload )
				{
					// Two zeros followed by a byte of 0 to 3 could be read as a start code or an
					// escape, so a 3 is put between them: 00 00 01 becomes 00 00 03 01. The
					// current byte is then counted again from zero, so 00 00 00 00 becomes 00 00
					// 03 00 00.
					if ( zeros == 2 && byte <= 3 )
					{
						stream.push_back(3);
						zeros = 0;
					}

					stream.push_back(byte);
					zeros = byte == 0 ? zeros + 1 : 0;
				}
			}

			// Writes a fixed 96 bits: 8 for profile space, tier and profile, 32 compatibility
			// flags, 4 source flags, 44 zero bits and 8 for the level. No sub-layer entries
			// follow, so this layout holds for a single sub-layer only.
			static void
			profileTierLevel (RBSPWriter & writer, const StdVideoH265ProfileTierLevel & level)
			{
				const auto profile = static_cast< uint32_t >(level.general_profile_idc);
				writer.bits(0, 2);
				writer.bit(level.flags.general_tier_flag != 0);
				writer.bits(profile, 5);

				/* A Main stream also conforms to Main 10. */
				for ( uint32_t index = 0; index < 32; ++index )
				{
					// The flag's position is the profile number it stands for. Main (1) sets flags
					// 1 and 2, Main 10 (2) sets flag 2 alone.
					writer.bit(index == profile || (profile == STD_VIDEO_H265_PROFILE_IDC_MAIN && index == STD_VIDEO_H265_PROFILE_IDC_MAIN_10));
				}

				writer.bit(level.flags.general_progressive_source_flag != 0);
				writer.bit(level.flags.general_interlaced_source_flag != 0);
				writer.bit(level.flags.general_non_packed_constraint_flag != 0);
				writer.bit(level.flags.general_frame_only_constraint_flag != 0);
				writer.bits(0, 43);
				writer.bit(false);
				writer.bits(levelCode(level.general_level_idc), 8);
			}

			static void
			subLayerOrdering (RBSPWriter & writer, bool present, uint32_t maxSubLayersMinus1, const StdVideoH265DecPicBufMgr & buffers)
			{
				writer.bit(present);

				// Without per-layer information only the values of the highest sub-layer are
				// written. With maxSubLayersMinus1 at 2, present gives indices 0, 1 and 2,
				// otherwise just 2. With one sub-layer both cases write index 0 once, and only the
				// flag differs.
				for ( uint32_t index = present ? 0 : maxSubLayersMinus1; index <= maxSubLayersMinus1; ++index )
				{
					writer.unsignedCode(buffers.max_dec_pic_buffering_minus1[index]);
					writer.unsignedCode(buffers.max_num_reorder_pics[index]);
					writer.unsignedCode(buffers.max_latency_increase_plus1[index]);
				}
			}

			static std::vector< uint8_t >
			videoParameterSet (const StdVideoH265VideoParameterSet & vps)
			{
				RBSPWriter writer;
				writer.bits(vps.vps_video_parameter_set_id, 4);
				// These two bits say that the base layer is in this stream and available. The six
				// zero bits after them mean there is one layer.
				writer.bit(true);
				writer.bit(true);
				writer.bits(0, 6);
				writer.bits(vps.vps_max_sub_layers_minus1, 3);
				writer.bit(vps.flags.vps_temporal_id_nesting_flag != 0);
				// A reserved field that the syntax fixes to all ones.
				writer.bits(0xFFFF, 16);
				profileTierLevel(writer, *vps.pProfileTierLevel);
				subLayerOrdering(writer, vps.flags.vps_sub_layer_ordering_info_present_flag != 0, vps.vps_max_sub_layers_minus1, *vps.pDecPicBufMgr);
				// Highest layer id 0, then zero additional layer sets, consistent with the single
				// layer declared above.
				writer.bits(0, 6);
				writer.unsignedCode(0);
				writer.bit(vps.flags.vps_timing_info_present_flag != 0);

				if ( vps.flags.vps_timing_info_present_flag != 0 )
				{
					writer.bits(vps.vps_num_units_in_tick, 32);
					writer.bits(vps.vps_time_scale, 32);
					writer.bit(vps.flags.vps_poc_proportional_to_timing_flag != 0);

					if ( vps.flags.vps_poc_proportional_to_timing_flag != 0 )
					{
						writer.unsignedCode(vps.vps_num_ticks_poc_diff_one_minus1);
					}

					// The count of HRD parameter sets, which exists only inside the timing block.
					writer.unsignedCode(0);
				}

				writer.bit(false);
				writer.trailingBits();

				return writer.bytes();
			}

			// Each presence flag is written even when clear, since a decoder reads it to know
			// whether the fields behind it exist. The same flag must therefore guard both the bit
			// and its fields.
			static void
			videoUsability (RBSPWriter & writer, const StdVideoH265SequenceParameterSetVui & vui)
			{
				const auto & flags = vui.flags;
				writer.bit(flags.aspect_ratio_info_present_flag != 0);

				if ( flags.aspect_ratio_info_present_flag != 0 )
				{
					writer.bits(static_cast< uint32_t >(vui.aspect_ratio_idc), 8);

					// Other ratio codes name a predefined ratio, so an explicit width and height
					// may follow this one only.
					if ( vui.aspect_ratio_idc == STD_VIDEO_H265_ASPECT_RATIO_IDC_EXTENDED_SAR )
					{
						writer.bits(vui.sar_width, 16);
						writer.bits(vui.sar_height, 16);
					}
				}

				writer.bit(flags.overscan_info_present_flag != 0);

				if ( flags.overscan_info_present_flag != 0 )
				{
					writer.bit(flags.overscan_appropriate_flag != 0);
				}

				writer.bit(flags.video_signal_type_present_flag != 0);

				if ( flags.video_signal_type_present_flag != 0 )
				{
					writer.bits(vui.video_format, 3);
					writer.bit(flags.video_full_range_flag != 0);
					writer.bit(flags.colour_description_present_flag != 0);

					if ( flags.colour_description_present_flag != 0 )
					{
						writer.bits(vui.colour_primaries, 8);
						writer.bits(vui.transfer_characteristics, 8);
						writer.bits(vui.matrix_coeffs, 8);
					}
				}

				writer.bit(flags.chroma_loc_info_present_flag != 0);

				if ( flags.chroma_loc_info_present_flag != 0 )
				{
					writer.unsignedCode(vui.chroma_sample_loc_type_top_field);
					writer.unsignedCode(vui.chroma_sample_loc_type_bottom_field);
				}

				writer.bit(flags.neutral_chroma_indication_flag != 0);
				writer.bit(flags.field_seq_flag != 0);
				writer.bit(flags.frame_field_info_present_flag != 0);
				writer.bit(flags.default_display_window_flag != 0);

				if ( flags.default_display_window_flag != 0 )
				{
					writer.unsignedCode(vui.def_disp_win_left_offset);
					writer.unsignedCode(vui.def_disp_win_right_offset);
					writer.unsignedCode(vui.def_disp_win_top_offset);
					writer.unsignedCode(vui.def_disp_win_bottom_offset);
				}

				writer.bit(flags.vui_timing_info_present_flag != 0);

				if ( flags.vui_timing_info_present_flag != 0 )
				{
					writer.bits(vui.vui_num_units_in_tick, 32);
					writer.bits(vui.vui_time_scale, 32);
					writer.bit(flags.vui_poc_proportional_to_timing_flag != 0);

					if ( flags.vui_poc_proportional_to_timing_flag != 0 )
					{
						writer.unsignedCode(vui.vui_num_ticks_poc_diff_one_minus1);
					}

					/* No HRD parameters. */
					writer.bit(false);
				}

				writer.bit(flags.bitstream_restriction_flag != 0);

				if ( flags.bitstream_restriction_flag != 0 )
				{
					writer.bit(flags.tiles_fixed_structure_flag != 0);
					writer.bit(flags.motion_vectors_over_pic_boundaries_flag != 0);
					writer.bit(flags.restricted_ref_pic_lists_flag != 0);
					writer.unsignedCode(vui.min_spatial_segmentation_idc);
					writer.unsignedCode(vui.max_bytes_per_pic_denom);
					writer.unsignedCode(vui.max_bits_per_min_cu_denom);
					writer.unsignedCode(vui.log2_max_mv_length_horizontal);
					writer.unsignedCode(vui.log2_max_mv_length_vertical);
				}
			}

			static std::vector< uint8_t >
			sequenceParameterSet (const StdVideoH265SequenceParameterSet & sps)
			{
				const auto & flags = sps.flags;
				RBSPWriter writer;
				writer.bits(sps.sps_video_parameter_set_id, 4);
				writer.bits(sps.sps_max_sub_layers_minus1, 3);
				writer.bit(flags.sps_temporal_id_nesting_flag != 0);
				profileTierLevel(writer, *sps.pProfileTierLevel);
				writer.unsignedCode(sps.sps_seq_parameter_set_id);
				writer.unsignedCode(static_cast< uint32_t >(sps.chroma_format_idc));

				// The syntax has this bit for 4:4:4 alone; writing it for another chroma format
				// would shift the picture size that follows.
				if ( sps.chroma_format_idc == STD_VIDEO_H265_CHROMA_FORMAT_IDC_444 )
				{
					writer.bit(flags.separate_colour_plane_flag != 0);
				}

				writer.unsignedCode(sps.pic_width_in_luma_samples);
				writer.unsignedCode(sps.pic_height_in_luma_samples);
				writer.bit(flags.conformance_window_flag != 0);

				// Offsets count chroma units, not luma samples. In 4:2:0 a coded height of 1088
				// with a bottom offset of 4 crops 8 lines and shows 1080.
				if ( flags.conformance_window_flag != 0 )
				{
					writer.unsignedCode(sps.conf_win_left_offset);
					writer.unsignedCode(sps.conf_win_right_offset);
					writer.unsignedCode(sps.conf_win_top_offset);
					writer.unsignedCode(sps.conf_win_bottom_offset);
				}

				writer.unsignedCode(sps.bit_depth_luma_minus8);
				writer.unsignedCode(sps.bit_depth_chroma_minus8);
				writer.unsignedCode(sps.log2_max_pic_order_cnt_lsb_minus4);
				subLayerOrdering(writer, flags.sps_sub_layer_ordering_info_present_flag != 0, sps.sps_max_sub_layers_minus1, *sps.pDecPicBufMgr);
				writer.unsignedCode(sps.log2_min_luma_coding_block_size_minus3);
				writer.unsignedCode(sps.log2_diff_max_min_luma_coding_block_size);
				writer.unsignedCode(sps.log2_min_luma_transform_block_size_minus2);
				writer.unsignedCode(sps.log2_diff_max_min_luma_transform_block_size);
				writer.unsignedCode(sps.max_transform_hierarchy_depth_inter);
				writer.unsignedCode(sps.max_transform_hierarchy_depth_intra);
				// The scaling list, PCM, short-term set and long-term fields are copied from the
				// record, but no data they announce is written. The record must leave them zero
				// for the following fields to be read at their right place.
				writer.bit(flags.scaling_list_enabled_flag != 0);
				writer.bit(flags.amp_enabled_flag != 0);
				writer.bit(flags.sample_adaptive_offset_enabled_flag != 0);
				writer.bit(flags.pcm_enabled_flag != 0);
				writer.unsignedCode(sps.num_short_term_ref_pic_sets);
				writer.bit(flags.long_term_ref_pics_present_flag != 0);
				writer.bit(flags.sps_temporal_mvp_enabled_flag != 0);
				writer.bit(flags.strong_intra_smoothing_enabled_flag != 0);
				writer.bit(flags.vui_parameters_present_flag != 0);

				if ( flags.vui_parameters_present_flag != 0 )
				{
					videoUsability(writer, *sps.pSequenceParameterSetVui);
				}

				// No extension data follows.
				writer.bit(false);
				writer.trailingBits();

				return writer.bytes();
			}

			static std::vector< uint8_t >
			pictureParameterSet (const StdVideoH265PictureParameterSet & pps)
			{
				const auto & flags = pps.flags;
				RBSPWriter writer;
				writer.unsignedCode(pps.pps_pic_parameter_set_id);
				writer.unsignedCode(pps.pps_seq_parameter_set_id);
				writer.bit(flags.dependent_slice_segments_enabled_flag != 0);
				writer.bit(flags.output_flag_present_flag != 0);
				writer.bits(pps.num_extra_slice_header_bits, 3);
				writer.bit(flags.sign_data_hiding_enabled_flag != 0);
				writer.bit(flags.cabac_init_present_flag != 0);
				writer.unsignedCode(pps.num_ref_idx_l0_default_active_minus1);
				writer.unsignedCode(pps.num_ref_idx_l1_default_active_minus1);
				// Stored relative to 26, so an initial QP of 30 is written as 4. It can be
				// negative, hence the signed code.
				writer.signedCode(pps.init_qp_minus26);
				writer.bit(flags.constrained_intra_pred_flag != 0);
				writer.bit(flags.transform_skip_enabled_flag != 0);
				writer.bit(flags.cu_qp_delta_enabled_flag != 0);

				if ( flags.cu_qp_delta_enabled_flag != 0 )
				{
					writer.unsignedCode(pps.diff_cu_qp_delta_depth);
				}

				writer.signedCode(pps.pps_cb_qp_offset);
				writer.signedCode(pps.pps_cr_qp_offset);
				writer.bit(flags.pps_slice_chroma_qp_offsets_present_flag != 0);
				writer.bit(flags.weighted_pred_flag != 0);
				writer.bit(flags.weighted_bipred_flag != 0);
				writer.bit(flags.transquant_bypass_enabled_flag != 0);
				/* No tiles. */
				writer.bit(false);
				writer.bit(flags.entropy_coding_sync_enabled_flag != 0);
				writer.bit(flags.pps_loop_filter_across_slices_enabled_flag != 0);
				writer.bit(flags.deblocking_filter_control_present_flag != 0);

				if ( flags.deblocking_filter_control_present_flag != 0 )
				{
					writer.bit(flags.deblocking_filter_override_enabled_flag != 0);
					writer.bit(flags.pps_deblocking_filter_disabled_flag != 0);

					// The offsets exist only while the filter stays on, so this test is for a
					// clear flag, unlike the other guards.
					if ( flags.pps_deblocking_filter_disabled_flag == 0 )
					{
						writer.signedCode(pps.pps_beta_offset_div2);
						writer.signedCode(pps.pps_tc_offset_div2);
					}
				}

				// As in the SPS, no list data follows this flag, so the record must leave it
				// clear.
				writer.bit(flags.pps_scaling_list_data_present_flag != 0);
				writer.bit(flags.lists_modification_present_flag != 0);
				writer.unsignedCode(pps.log2_parallel_merge_level_minus2);
				writer.bit(flags.slice_segment_header_extension_present_flag != 0);
				writer.bit(false);
				writer.trailingBits();

				return writer.bytes();
			}
	};
}
