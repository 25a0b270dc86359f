#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Base/ClassIdentity.hpp"
#include "Base/PixelFactory/Color.hpp"
#include "Base/PixelFactory/FileFormatInterface.hpp"
#include "Base/PixelFactory/Pixmap.hpp"
#include "Base/StaticVector.hpp"
#include "Resources/ResourceTrait.hpp"

namespace Ovl
{
	class Settings;
}

namespace Ovl::Graphics
{
	class ImageResource;

	/**
	 * @brief A way to read an image's encoded bytes again: a whole file, a byte range of a file, or an image embedded in
	 * a container file and handed out by the container's provider.
	 * @note A plain value; decode() may run on any thread.
	 */
	struct EncodedSource
	{
		/** @brief The kinds of source. */
		enum Kind : uint8_t
		{
			File = 0,
			FileRange = 1,
			Embedded = 2
		};

		/** @brief Fills the output with exactly the bytes of the embedded image of that index; false when it cannot. */
		using Provider = bool (*) (const EncodedSource & source, uint32_t index, std::vector< std::byte > & output);

		/** @brief The file, or the container file that holds the image. */
		std::filesystem::path path;
		/** @brief The byte offset of a range; the image's index inside the container for an embedded source. */
		uint64_t offset{0};
		/** @brief The byte length of a range; the exact byte count the provider must return for an embedded source. */
		uint64_t length{0};
		/** @brief The container's provider (embedded sources only). */
		Provider provider{nullptr};
		/** @brief The format hint handed to the in-memory decoder (a Pixmap::Format value). */
		uint8_t format{0};
		/** @brief A Kind value. */
		uint8_t kind{File};

		/**
		 * @brief Reads the bytes again and decodes them, converted to 4 channels, a picture past maxPixels refused.
		 * @return false when anything fails.
		 */
		bool decode (Base::PixelFactory::Pixmap< uint8_t > & output, uint64_t maxPixels = Base::PixelFactory::DefaultMaxPixels) const;

		/** @brief The source as a text for messages (the path in its plain form); empty for an unknown kind. */
		[[nodiscard]]
		std::string describe () const;
	};

	/** @brief The four channel sources of a composed image, in the order red, green, blue, alpha. */
	class PackRecipe final
	{
		public:

			/** @brief One channel of the result: a channel of a source image, or a constant. */
			struct ChannelSource
			{
				std::shared_ptr< ImageResource > image;
				Base::PixelFactory::Channel channel{Base::PixelFactory::Channel::Red};
				uint8_t fillValue{0};
			};

			/** @brief At most one lease per channel. */
			using Leases = Base::StaticVector< Resources::ResourceTrait::LocalDataLease, 4 >;

			/** @brief The source of a channel: 0 red, 1 green, 2 blue, any other value alpha. */
			[[nodiscard]]
			ChannelSource & channelSource (Base::PixelFactory::Channel channel) noexcept;

			[[nodiscard]]
			const ChannelSource & channelSource (Base::PixelFactory::Channel channel) const noexcept;

			/** @brief True when at least one channel has an image. */
			[[nodiscard]]
			bool hasSource () const noexcept;

			/** @brief The resource name of the composed image: "Packed/<prefix>/" and the four channel terms joined by "|". */
			[[nodiscard]]
			std::string name (std::string_view prefix) const;

			/**
			 * @brief Takes a local-data lease on every source image (reloading released pixels on this thread) and the
			 * output size, the largest width and the largest height found. @return false, with an Error, when a source
			 * has no pixels or the size is zero.
			 */
			bool leaseSources (Leases & leases, uint32_t & width, uint32_t & height) const;

			/** @brief Builds the RGBA result; marks the sources releasable on success. @return false, with an Error, on failure. */
			bool compose (Base::PixelFactory::Pixmap< uint8_t > & output) const;

			/**
			 * @brief Writes one channel of the target from a channel of the source (resampled with wrap-around when the
			 * sizes differ) or, without a source, from the constant. @return false when the channels or pixmaps do not allow it.
			 */
			static bool fillChannel (Base::PixelFactory::Pixmap< uint8_t > & target, Base::PixelFactory::Channel targetChannel, const Base::PixelFactory::Pixmap< uint8_t > * source, Base::PixelFactory::Channel sourceChannel, uint8_t fillValue);

		private:

			std::array< ChannelSource, 4 > m_channels{};
	};

	/**
	 * @brief The CPU side of an ordinary texture, in the "Images" store: one 8-bit pixmap (1 channel for grey-scale
	 * files, 4 otherwise) and nothing on the GPU. The pixels come from a file, from code, from a pack recipe or, for
	 * "Default", from generated noise; they are released after an idle delay once uploaded and come back on demand from
	 * the store file, the own source or the recipe. Size, grey-scale, average colour and binary alpha mask are cached
	 * before the first release, so these questions never force a reload.
	 * @note Messages go under "ImageResource". Readers of data() hold a local-data lease (or know the data resident);
	 * the metadata accessors may be called from any thread.
	 */
	class ImageResource final : public Resources::ResourceTrait
	{
		public:

			OVL_DECLARE_RESOURCE_IDENTITY("ImageResource");
			static constexpr uint8_t Complexity{0};

			/** @brief The setting of the pixel budget of every picture read ("Core/Import/ImageMaxPixels"). */
			static constexpr auto MaxPixelsKey{Base::PixelFactory::MaxPixelsKey};
			/** @brief The setting of what the pictures of one model may hold together, in bytes as RGBA. */
			static constexpr auto ModelImagesMaxBytesKey{"Core/Import/ModelImagesMaxBytes"};
			/** @brief 1 GiB: two pictures of the largest default size, or 64 of 4096 x 4096. */
			static constexpr uint64_t DefaultModelImagesMaxBytes{uint64_t{1} << 30};

			/** @brief The pixel budget of every picture read (MaxPixelsKey, set to its default when missing). Main or loading threads. */
			[[nodiscard]]
			static uint64_t maxPixels (Settings & settings);

			/** @brief What the pictures of one model may hold together (ModelImagesMaxBytesKey, set to its default when missing). */
			[[nodiscard]]
			static uint64_t modelImagesMaxBytes (Settings & settings);

			ImageResource (Resources::AbstractServiceProvider & serviceProvider, std::string name, uint32_t flags = 0) noexcept;

			/** @brief The store's default image: 64 × 64 RGBA coloured noise, different each run. */
			bool load () override;

			/** @brief Reads an image file; GPU containers (".dds", ".basis", ".ktx2") are refused. */
			bool load (const std::filesystem::path & filepath) override;

			/** @brief Refused: images cannot be described inline. */
			bool load (const Json::Value & data) override;

			/** @brief Declares a composed image; the pixels are made once the source images are loaded. */
			bool load (PackRecipe recipe);

			/** @brief The manual load of code that already has pixels (non-zero size and data). */
			bool load (Base::PixelFactory::Pixmap< uint8_t > pixmap);

			/** @brief Attaches or replaces the source the pixels can be read back from after a release. */
			void setOwnSource (EncodedSource source);

			/** @brief Reads a file into the local data (grey-scale kept, anything else made RGBA). @return false, with an Error, on failure. */
			bool readLocalData (const std::filesystem::path & filepath);

			[[nodiscard]]
			uint32_t width () const noexcept;

			[[nodiscard]]
			uint32_t height () const noexcept;

			[[nodiscard]]
			bool isGrayScale () const noexcept;

			[[nodiscard]]
			Base::PixelFactory::Color< float > averageColor () const noexcept;

			/** @brief Whether the alpha channel is (nearly) only fully transparent or fully opaque texels, not all opaque. */
			[[nodiscard]]
			bool isBinaryAlphaMask () const noexcept;

			/** @brief The pixels (empty after a release: hold a lease to read them). */
			[[nodiscard]]
			const Base::PixelFactory::Pixmap< uint8_t > & data () const noexcept { return m_localData; }

			/** @brief Fills the metadata cache once; later calls do nothing. */
			void extractMetadata () noexcept;

			/** @brief Whether the metadata cache is filled. */
			[[nodiscard]]
			bool metadataExtracted () const noexcept { return m_extracted.load(std::memory_order_acquire); }

			/** @brief The binary-mask rule of a pixmap: alpha below 6 or at least 250 on 90 % of texels, not all opaque. */
			[[nodiscard]]
			static bool isBinaryAlphaMask (const Base::PixelFactory::Pixmap< uint8_t > & pixmap) noexcept;

			[[nodiscard]]
			size_t memoryOccupied () const noexcept override;

			[[nodiscard]]
			bool releasesLocalData () const noexcept override;

			[[nodiscard]]
			bool canReloadLocalData () const noexcept override { return this->releasesLocalData(); }

			void onReleaseLocalData () override;

			bool reloadLocalDataFromSource (const Resources::BaseInformation & source) override;

			bool reloadLocalDataFromOwnSource () override;

			bool onDependenciesLoaded (const std::stop_token & stopToken) override;

		private:

			Base::PixelFactory::Pixmap< uint8_t > m_localData;
			std::optional< EncodedSource > m_ownSource;
			std::optional< PackRecipe > m_recipe;
			Base::PixelFactory::Color< float > m_averageColor{0.0F, 0.0F, 0.0F, 1.0F};
			uint32_t m_width{0};
			uint32_t m_height{0};
			bool m_isGrayScale{false};
			bool m_isBinaryAlphaMask{false};
			std::atomic_bool m_extracted{false};
	};
}
