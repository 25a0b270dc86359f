#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <json/value.h>

#include "Base/PixelFactory/TextureName.hpp"

namespace Ovl::Resources
{
	template< typename resource_t >
	class Container;
}

namespace Ovl::Graphics
{
	class CompressedImageResource;
	class ImageResource;

	namespace TextureResource
	{
		class Texture2D;
	}

	/**
	 * @brief The pre-baked KTX2 textures of the "GPUTextures" store that serve one material, one member per purpose
	 * list: "Rock.Color-Opacity", "Rock.NormalGL", "Rock.Roughness-Metalness-AmbientOcclusion" form the set "Rock".
	 * Each member records the bake fingerprint of its file ("Ovalis.Bake"), which check() compares with the material's
	 * current sources before the member is used in their place.
	 * @note A plain value without shared state: the static functions run on the thread that builds the material.
	 * Messages are Errors under "GPUTextureSet".
	 */
	class GPUTextureSet final
	{
		public:

			static constexpr auto TracerTag{"GPUTextureSet"};

			/** @brief The texture pipeline version a fingerprint must record to be current. */
			static constexpr uint32_t PipelineVersion{6};

			/** @brief The prefix of the 2D texture resources made from members. */
			static constexpr auto TexturePrefix{"GPUTextures/"};

			/** @brief One purpose served by a member, and where the member holds it. */
			struct Slot
			{
				/** @brief The member's resource name in the compressed-image container. */
				std::string name;
				Base::PixelFactory::TexturePurpose purpose{Base::PixelFactory::TexturePurpose::Color};
				/** @brief The member's first channel holding this purpose. */
				uint8_t firstChannel{0};
				/** @brief 3 for Color and Emission, 2 for the normal maps, 1 otherwise. */
				uint8_t channelCount{0};
				/** @brief The member's first purpose is Color or Emission: its RGB holds colour (also set on its Opacity slot). */
				bool sRGB{false};
				/** @brief The value of "Ovalis.Bake" in the member's file. */
				std::optional< std::string > bakeFingerprint;
				/** @brief The member is a normal map. */
				bool normalMap{false};
			};

			/** @brief What check() thinks of a member. */
			enum class CheckResult : uint8_t
			{
				/** @brief Baked from the material's current sources: use it. */
				Fresh = 0,
				/** @brief A recorded source has no file here: the bake can be neither confirmed nor refuted. */
				SourcesUnavailable = 1,
				/** @brief No readable fingerprint. */
				NoFingerprint = 2,
				/** @brief Baked from something else than what the material reads now (the reason says what). */
				Stale = 3
			};

			/** @brief (source image name, its sourceHash() text) pairs kept by the caller across the checks of one material. */
			using HashMemo = std::vector< std::pair< std::string, std::string > >;

			/**
			 * @brief Gathers the members of a set from the compressed-image container's store: names made of the set name,
			 * one ".", then a purpose list, with no further "." and no "/" after the set name. A member whose purpose list
			 * is refused is skipped (Error); two members serving one purpose refuse the whole set (Error).
			 * @return The set; empty for an empty name, no member or a refused set.
			 */
			[[nodiscard]]
			static GPUTextureSet find (const Resources::Container< CompressedImageResource > & compressedImages, std::string_view setName);

			/** @brief True when no purpose is served. */
			[[nodiscard]]
			bool empty () const noexcept;

			/** @brief The slot of a purpose, or null when no member serves it. */
			[[nodiscard]]
			const Slot * slot (Base::PixelFactory::TexturePurpose purpose) const noexcept;

			/**
			 * @brief Compares a slot's fingerprint with the material's current "Data" object for the purpose ("Name",
			 * "SourceChannel", "FlipNormalMapY") and the content of every recorded source file of the image container.
			 * @param memo Hashes already computed for this material; the ones computed here are added.
			 * @param reason Set to the cause of a Stale answer, left as it is otherwise.
			 */
			[[nodiscard]]
			static CheckResult check (const Slot & slot, const Json::Value & materialData, const Resources::Container< ImageResource > & images, HashMemo & memo, std::string & reason);

			/**
			 * @brief The content hash of a file: 64-bit FNV-1a over its bytes, each taken as a signed byte, as 16
			 * lower-case hexadecimal digits. @return Nothing when the file is not a readable regular file.
			 */
			[[nodiscard]]
			static std::optional< std::string > sourceHash (const std::filesystem::path & filepath);

			/**
			 * @brief The 2D texture of a member, named "GPUTextures/" + the member's name: the live one, or one created on
			 * this thread from the member's compressed image (loaded on this thread when needed), sRGB and normal-map as the
			 * slot says. @return Null (Error) when the member is not in the store, its file fails or the texture fails.
			 */
			[[nodiscard]]
			static std::shared_ptr< TextureResource::Texture2D > texture (Resources::Container< TextureResource::Texture2D > & textures, Resources::Container< CompressedImageResource > & compressedImages, const Slot & slot);

		private:

			static constexpr size_t PurposeCount{static_cast< size_t >(Base::PixelFactory::TexturePurpose::Emission) + 1};

			std::array< std::optional< Slot >, PurposeCount > m_slots{};
	};

	/** @brief The name of a check result ("Unknown" for any other value). */
	[[nodiscard]]
	constexpr const char *
	to_cstring (GPUTextureSet::CheckResult result) noexcept
	{
		switch ( result )
		{
			case GPUTextureSet::CheckResult::Fresh : return "Fresh";
			case GPUTextureSet::CheckResult::SourcesUnavailable : return "SourcesUnavailable";
			case GPUTextureSet::CheckResult::NoFingerprint : return "NoFingerprint";
			case GPUTextureSet::CheckResult::Stale : return "Stale";
		}

		return "Unknown";
	}
}
