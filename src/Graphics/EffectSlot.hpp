#pragma once

#include <cstdint>

namespace Ovl::Graphics
{
	/**
	 * @brief The nineteen places of the post-processing chain, in the order the chain runs them. "Internal" holds
	 * components of other effects and never runs in a chain; the camera slots (DepthOfField, MotionBlur, Glare and
	 * ToneMapping) belong to the active camera; the lighting family is ContactShadows to AmbientOcclusion.
	 */
	enum class EffectSlot : uint8_t
	{
		Internal = 0,
		ContactShadows = 1,
		IndirectDiffuse = 2,
		Reflections = 3,
		AmbientOcclusion = 4,
		AerialPerspective = 5,
		Clouds = 6,
		VolumetricLight = 7,
		Fog = 8,
		Custom = 9,
		TemporalAA = 10,
		Stars = 11,
		LightGlints = 12,
		DepthOfField = 13,
		MotionBlur = 14,
		LensFlare = 15,
		Glare = 16,
		ToneMapping = 17,
		PostToneMapping = 18
	};

	/** @brief How many slots the chain has. */
	inline constexpr uint32_t EffectSlotCount{19};

	/** @brief The slots the active camera owns, as a mask of (1 << slot): DepthOfField, MotionBlur, Glare and ToneMapping. */
	inline constexpr uint32_t CameraEffectSlotMask{0x36000};

	/** @brief The lane that serves the lighting family: screen-space occupants or ray-traced ones. */
	enum class LightingLane : uint8_t
	{
		ScreenSpace = 0,
		RayTracing = 1
	};

	/** @brief The slot's name ("Internal" ... "PostToneMapping"); "Unknown" for a value above 18. */
	[[nodiscard]]
	constexpr const char *
	to_cstring (EffectSlot slot) noexcept
	{
		constexpr const char * Names[EffectSlotCount]{
			"Internal", "ContactShadows", "IndirectDiffuse", "Reflections", "AmbientOcclusion", "AerialPerspective", "Clouds",
			"VolumetricLight", "Fog", "Custom", "TemporalAA", "Stars", "LightGlints", "DepthOfField", "MotionBlur", "LensFlare",
			"Glare", "ToneMapping", "PostToneMapping"
		};

		const auto index = static_cast< uint32_t >(slot);

		return index < EffectSlotCount ? Names[index] : "Unknown";
	}

	/** @brief "ScreenSpace" or "RayTracing"; "Unknown" for another value. */
	[[nodiscard]]
	constexpr const char *
	to_cstring (LightingLane lane) noexcept
	{
		switch ( lane )
		{
			case LightingLane::ScreenSpace :
				return "ScreenSpace";

			case LightingLane::RayTracing :
				return "RayTracing";
		}

		return "Unknown";
	}

	/** @brief Whether the active camera owns the slot (values above 18 belong to nobody). */
	[[nodiscard]]
	constexpr bool
	isCameraEffectSlot (EffectSlot slot) noexcept
	{
		const auto index = static_cast< uint32_t >(slot);

		return index < EffectSlotCount && ((CameraEffectSlotMask >> index) & 1U) != 0;
	}
}
