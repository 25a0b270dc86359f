#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Base/StaticVector.hpp"
#include "Graphics/Types.hpp"

namespace Ovl::Resources
{
	class AbstractServiceProvider;

	template< typename resource_t >
	class Container;
}

namespace Ovl::Graphics
{
	class ImageResource;

	namespace TextureResource
	{
		class Texture2D;
	}

	/** @brief One map of a material offered to the packer. */
	struct PackSource
	{
		/** @brief The map's image; empty (or the image store's "Default") when the material has no such map. */
		std::shared_ptr< ImageResource > image;
		/** @brief How the material samples the map (its coordinate set and transform): maps pack together only when these texts are equal. */
		std::string uvKey;
		/** @brief The material component the map feeds. */
		ComponentType type{ComponentType::Invalid};
		/** @brief The channel of the image that holds a single-channel map (0 red to 3 alpha). */
		uint8_t channel{0};
	};

	/** @brief A map as the plan sees it: its component and how it is sampled. */
	struct PackCandidate
	{
		ComponentType type{ComponentType::Invalid};
		std::string_view uvKey;
	};

	/** @brief One packed texture the plan decided: the row's label, the members in the row's order and the colour space. */
	struct PackedGroup
	{
		std::string_view label;
		std::array< ComponentType, 4 > members{ComponentType::Invalid, ComponentType::Invalid, ComponentType::Invalid, ComponentType::Invalid};
		uint64_t memberCount{0};
		bool sRGB{false};
	};

	/** @brief A map now served by a packed texture, from the given channel on (0 for a colour, else its single channel). */
	struct PackedMap
	{
		std::shared_ptr< TextureResource::Texture2D > texture;
		ComponentType type{ComponentType::Invalid};
		uint8_t channel{0};
	};

	/** @brief A member of a packing group: the component and the channel it fills (Colour fills red, green and blue from the map's own). */
	struct PackGroupMember
	{
		static constexpr uint8_t Colour{0xFF};

		ComponentType type{ComponentType::Invalid};
		uint8_t target{Colour};
	};

	/** @brief A row of the packing table. */
	struct PackGroup
	{
		std::string_view label;
		bool sRGB{false};
		std::array< PackGroupMember, 4 > members{};
		uint32_t memberEntries{0};
		uint32_t minimumMembers{2};
		/** @brief Whether the alpha is the coverage of the colour (an opacity), else a data map of its own. */
		bool alphaIsCoverage{false};
	};

	/** @brief The packing groups, in the order they are planned: the albedo colour with the opacity (sRGB), and the four data maps (linear). */
	inline constexpr std::array< PackGroup, 2 > PackGroups{{
		{"Albedo", true, {{{ComponentType::Albedo, PackGroupMember::Colour}, {ComponentType::Opacity, 3}, {}, {}}}, 2, 2, true},
		{"Data", false, {{{ComponentType::AmbientOcclusion, 0}, {ComponentType::Roughness, 1}, {ComponentType::Metalness, 2}, {ComponentType::Displacement, 3}}}, 4, 2, false}
	}};

	/**
	 * @brief Merges the separate maps of a material into fewer RGBA textures: the albedo colour with the opacity into one
	 * sRGB texture, and ambient occlusion, roughness, metalness and displacement into one linear texture, when the maps
	 * are sampled alike. The composed image is an image resource built from a pack recipe, uploaded as an ordinary 2D
	 * texture (the data texture's alpha, a displacement, as data rather than coverage); both are shared by name, so
	 * materials with the same maps share them.
	 * @note Messages go under "TexturePacker". plan() holds no state; pack() creates resources on the calling thread
	 * (the containers serialise their own access), so any thread may call both.
	 */
	class TexturePacker final
	{
		public:

			static constexpr auto TracerTag{"TexturePacker"};

			/** @brief The setting that switches packing (default on). */
			static constexpr auto PackingKey{"Core/Graphics/Texture/Packing"};
			static constexpr bool DefaultGraphicsTexturePacking{true};

			/** @brief At most one packed texture per group. */
			using Plan = Base::StaticVector< PackedGroup, PackGroups.size() >;

			/** @brief At most one entry per member of every group. */
			using Result = Base::StaticVector< PackedMap, 6 >;

			/** @brief The most maps a material offers to the packer; further sources are not considered. */
			static constexpr size_t MaxCandidates{6};

			/** @brief Takes the image and 2D-texture containers of the provider and reads the setting (writing its default when absent). */
			explicit TexturePacker (Resources::AbstractServiceProvider & serviceProvider);

			/**
			 * @brief Which groups of the table can be packed from these maps: those with at least two members present, all
			 * sampled alike (otherwise an Info naming the material). Any thread.
			 */
			[[nodiscard]]
			static Plan plan (std::span< const PackCandidate > candidates, std::string_view materialName);

			/**
			 * @brief Packs the maps that the plan allows into shared images and textures and tells, per packed map, which
			 * texture and channel now serve it. Empty when packing is off, a container is missing or nothing packs; a group
			 * whose resources cannot be made is left out with an Error. Any thread (resources are made on it).
			 */
			[[nodiscard]]
			Result pack (std::span< const PackSource > sources, std::string_view materialName) const;

			/** @brief Whether the setting allowed packing at construction. */
			[[nodiscard]]
			bool enabled () const noexcept { return m_enabled; }

		private:

			/** @brief The row of a label; null for an unknown one. */
			[[nodiscard]]
			static const PackGroup * findGroup (std::string_view label) noexcept;

			/** @brief Makes (or finds) the composed image and its texture of one planned group; empty with an Error when either cannot be had under its name. */
			[[nodiscard]]
			std::shared_ptr< TextureResource::Texture2D > packGroup (const PackedGroup & planned, std::span< const PackSource > sources, std::string_view materialName) const;

			Resources::Container< ImageResource > * m_images{nullptr};
			Resources::Container< TextureResource::Texture2D > * m_textures{nullptr};
			bool m_enabled{DefaultGraphicsTexturePacking};
	};
}
