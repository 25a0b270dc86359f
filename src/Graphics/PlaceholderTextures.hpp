#pragma once

#include <memory>

#include "Vulkan/OwnedTexture.hpp"

namespace Ovl::Graphics
{
	class Renderer;

	/**
	 * @brief A 1 × 1 placeholder the renderer makes once and keeps for the run: a cleared image (2D or cube), its view and
	 * a shared sampler. The two kinds below differ in format, clear value, resting layout and sampler.
	 * @note Created and destroyed on the renderer's start and stop (main thread), read-only in between.
	 */
	class PlaceholderTexture : public Vulkan::OwnedTexture
	{
		public:

			PlaceholderTexture (const PlaceholderTexture & copy) = delete;
			PlaceholderTexture (PlaceholderTexture && other) = delete;
			PlaceholderTexture & operator= (const PlaceholderTexture & copy) = delete;
			PlaceholderTexture & operator= (PlaceholderTexture && other) = delete;

			~PlaceholderTexture () override = default;

			/** @brief Makes the image, clears it, makes the view and takes the sampler; true at once when created. @return false, with an Error, on failure. */
			bool create (Renderer & renderer);

			/** @brief What distinguishes a kind of placeholder. */
			struct Kind
			{
				const char * tracerTag;
				/** @brief The words of the messages ("dummy color projection texture", "dummy shadow texture"). */
				const char * what;
				/** @brief The sampler's name and the message when it cannot be had. */
				const char * samplerName;
				const char * samplerFailure;
				/** @brief The start of the success trace ("Dummy color projection texture ("). */
				const char * successPrefix;
				VkFormat format;
				VkImageAspectFlags aspect;
				VkImageUsageFlags usage;
				VkImageLayout restingLayout;
				bool depthCompare;
			};

		protected:

			PlaceholderTexture (const Kind & kind, bool isCubemap) noexcept : OwnedTexture{isCubemap ? Cubemap : Flat2D}, m_kind{kind} { }

		private:

			/** @brief Clears the image through the transfer manager and leaves it in its resting layout. */
			bool clear (Renderer & renderer) const;

			const Kind & m_kind;
	};

	/** @brief Opaque white colour (2D or cube) in place of a light's projected texture; sampler "ColorProjection". */
	class DummyColorProjectionTexture final : public PlaceholderTexture
	{
		public:

			static constexpr auto TracerTag{"DummyColorProjectionTexture"};

			explicit DummyColorProjectionTexture (bool isCubemap) noexcept;
	};

	/** @brief Depth 1.0 (2D or cube) with a less-or-equal compare sampler "ShadowMap": every shadow test passes. */
	class DummyShadowTexture final : public PlaceholderTexture
	{
		public:

			static constexpr auto TracerTag{"DummyShadowTexture"};

			explicit DummyShadowTexture (bool isCubemap) noexcept;
	};

	/**
	 * @brief The two 64 × 64 lookup tables of linearly transformed cosines for GGX (LTC::MatrixTable in layer 0,
	 * LTC::AmplitudeTable in layer 1) as one two-layer RGBA16F image with a 2D-array view and the sampler "LTCTables";
	 * read by the line-light shading.
	 * @note Created and destroyed on the renderer's start and stop (main thread), read-only in between.
	 */
	class LTCTexture final : public Vulkan::OwnedTexture
	{
		public:

			static constexpr auto TracerTag{"LTCTexture"};

			LTCTexture () noexcept : OwnedTexture{{VK_IMAGE_VIEW_TYPE_2D_ARRAY, 2, false, false}} { }

			LTCTexture (const LTCTexture & copy) = delete;
			LTCTexture (LTCTexture && other) = delete;
			LTCTexture & operator= (const LTCTexture & copy) = delete;
			LTCTexture & operator= (LTCTexture && other) = delete;

			~LTCTexture () override = default;

			/** @brief Makes the image, uploads both tables, makes the view and takes the sampler; true at once when created. @return false, with an Error, on failure. */
			bool create (Renderer & renderer);
	};
}
