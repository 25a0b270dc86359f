#pragma once

#include <cstdint>

#include "Graphics/Types.hpp"

namespace Ovl::Graphics::Renderable
{
	/** @brief What a program of a renderable layer is generated for. */
	enum class ProgramType : uint8_t
	{
		Rendering = 0,
		ShadowCasting = 1,
		/** @brief The debug display of the tangent, bitangent and normal vectors. */
		TBNSpace = 2
	};

	/**
	 * @brief Identifies one generated program of one layer of a renderable in one pass. Two keys are equal when every
	 * field is equal. A plain value: any thread.
	 */
	struct ProgramCacheKey
	{
		ProgramType programType{ProgramType::Rendering};
		RenderPassType renderPassType{static_cast< RenderPassType >(0)};
		/** @brief The Vulkan render-pass handle of the target's framebuffer ("RPHandle"). */
		uint64_t renderPassHandle{0};
		uint32_t layerIndex{0};
		/** @brief The hash of the layer material's descriptor-set layout; 0 without a material. */
		uint64_t materialLayoutHash{0};
		/** @brief The layer material's resource flag word; 0 without a material. */
		uint32_t materialFlags{0};
		/** @brief The model matrices come from a vertex buffer (multiple instances). */
		bool isInstancing{false};
		bool isLightingEnabled{false};
		bool isDepthTestDisabled{false};
		bool isDepthWriteDisabled{false};
		/** @brief Rendering programs only: the program samples the bindless texture table. */
		bool useBindless{false};
		/** @brief The multi-draw-indirect variant. */
		bool isMDI{false};
		bool isSkinned{false};
		/** @brief The previous-frame model matrices are kept. */
		bool hasPreviousModelMatrices{false};
		/** @brief Shadow programs only: the variant placing each instance of a draw from the scene's instance transforms. */
		bool usesSceneTransforms{false};

		[[nodiscard]]
		bool operator== (const ProgramCacheKey & other) const noexcept = default;

		/**
		 * @brief The 64-bit hash: every field mixed in, in a fixed order, with
		 * seed ^= value + 0x9E3779B9 + (seed << 6) + (seed >> 2). No allocation.
		 */
		[[nodiscard]]
		constexpr
		uint64_t
		hash () const noexcept
		{
			uint64_t seed = 0;

			const auto mix = [&seed] (uint64_t value) constexpr noexcept {
				seed ^= value + 0x9E3779B9ULL + (seed << 6U) + (seed >> 2U);
			};

			mix(static_cast< uint64_t >(programType));
			mix(static_cast< uint64_t >(renderPassType));
			mix(renderPassHandle);
			mix(layerIndex);
			mix(static_cast< uint64_t >(isInstancing));
			mix(static_cast< uint64_t >(isLightingEnabled));
			mix(static_cast< uint64_t >(isDepthTestDisabled));
			mix(static_cast< uint64_t >(isDepthWriteDisabled));
			mix(materialLayoutHash);
			mix(materialFlags);
			mix(static_cast< uint64_t >(useBindless));
			mix(static_cast< uint64_t >(isMDI));
			mix(static_cast< uint64_t >(isSkinned));
			mix(static_cast< uint64_t >(hasPreviousModelMatrices));

			/* Mixed only when set: the other keys hash as they always did. */
			if ( usesSceneTransforms )
			{
				mix(1);
			}

			return seed;
		}

		/** @brief The hasher of the hash maps keyed by program keys. */
		struct Hasher
		{
			[[nodiscard]]
			size_t operator() (const ProgramCacheKey & key) const noexcept { return static_cast< size_t >(key.hash()); }
		};
	};
}
