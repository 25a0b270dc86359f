#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ovl::Base::PixelFactory
{
	/** @brief What a group of channels of a texture file holds. */
	enum class TexturePurpose : uint8_t
	{
		Color = 0,
		Opacity = 1,
		NormalGL = 2,
		NormalDX = 3,
		Roughness = 4,
		Metalness = 5,
		AmbientOcclusion = 6,
		Displacement = 7,
		Emission = 8
	};

	/** @brief The first rule a texture name breaks, or Valid. */
	enum class TextureNameError : uint8_t
	{
		Valid = 0,
		NoPurpose = 1,
		NoTextureName = 2,
		EmptyToken = 3,
		OutOfVocabulary = 4,
		RepeatedToken = 5,
		TooManyChannels = 6,
		SharedNormalMap = 7,
		ColorNotFirst = 8,
		ColorWithLinearData = 9,
		NormalDXInStore = 10
	};

	/** @brief Where a named file lives: source images allow NormalDX, the GPU-ready store does not. */
	enum class TextureStore : uint8_t
	{
		Source = 0,
		GPU = 1
	};

	/** @brief The name of a purpose ("Unknown" for any other value). */
	[[nodiscard]]
	constexpr const char *
	to_cstring (TexturePurpose purpose) noexcept
	{
		switch ( purpose )
		{
			case TexturePurpose::Color : return "Color";
			case TexturePurpose::Opacity : return "Opacity";
			case TexturePurpose::NormalGL : return "NormalGL";
			case TexturePurpose::NormalDX : return "NormalDX";
			case TexturePurpose::Roughness : return "Roughness";
			case TexturePurpose::Metalness : return "Metalness";
			case TexturePurpose::AmbientOcclusion : return "AmbientOcclusion";
			case TexturePurpose::Displacement : return "Displacement";
			case TexturePurpose::Emission : return "Emission";
		}

		return "Unknown";
	}

	/** @brief The text of an error ("unknown error" for any other value). */
	[[nodiscard]]
	constexpr const char *
	to_cstring (TextureNameError error) noexcept
	{
		switch ( error )
		{
			case TextureNameError::Valid : return "valid";
			case TextureNameError::NoPurpose : return "no '.<Purpose>' in the file name";
			case TextureNameError::NoTextureName : return "no texture name before the purpose";
			case TextureNameError::EmptyToken : return "an empty token in the purpose";
			case TextureNameError::OutOfVocabulary :
				return "a token outside the vocabulary (Color, Opacity, NormalGL, NormalDX, Roughness, Metalness, AmbientOcclusion, Displacement, Emission)";
			case TextureNameError::RepeatedToken : return "a token repeated";
			case TextureNameError::TooManyChannels : return "more than four channels";
			case TextureNameError::SharedNormalMap : return "a normal map shares its file";
			case TextureNameError::ColorNotFirst : return "a colour that does not start at the first channel";
			case TextureNameError::ColorWithLinearData : return "a colour file holding linear data other than the opacity in A";
			case TextureNameError::NormalDXInStore : return "a Direct3D normal map (NormalDX) is a source only: bake it to NormalGL";
		}

		return "unknown error";
	}

	/** @brief The channels a purpose needs: 3 for colours, 2 for normal maps, 1 otherwise. */
	[[nodiscard]]
	constexpr uint32_t
	texturePurposeChannelCount (TexturePurpose purpose) noexcept
	{
		switch ( purpose )
		{
			case TexturePurpose::Color :
			case TexturePurpose::Emission :
				return 3;

			case TexturePurpose::NormalGL :
			case TexturePurpose::NormalDX :
				return 2;

			default :
				return 1;
		}
	}

	/** @brief The purpose whose name equals the token exactly (letter case included), or nothing. */
	[[nodiscard]]
	constexpr std::optional< TexturePurpose >
	texturePurposeFromToken (std::string_view token) noexcept
	{
		for ( uint8_t value = 0; value <= static_cast< uint8_t >(TexturePurpose::Emission); ++value )
		{
			const auto purpose = static_cast< TexturePurpose >(value);

			if ( token == to_cstring(purpose) )
			{
				return purpose;
			}
		}

		return std::nullopt;
	}

	/**
	 * @brief A texture file name read as "<name>.<Purpose>-<Purpose>...": which purpose sits in which channels.
	 * @note A plain value; parse() is a pure function, callable from any thread.
	 */
	struct TextureName
	{
		/** @brief One purpose and the channels it occupies. */
		struct Group
		{
			TexturePurpose purpose{TexturePurpose::Color};
			uint8_t firstChannel{0};
			uint8_t channelCount{0};

			[[nodiscard]] constexpr bool operator== (const Group & other) const noexcept = default;
		};

		/** @brief Everything before the last dot (directories included). */
		std::string name;
		std::array< Group, 4 > groups{};
		uint32_t groupCount{0};
		/** @brief The channels the name needs: the end of the last group. */
		uint32_t channelCount{0};
		TextureNameError error{TextureNameError::NoPurpose};
		/** @brief The first group is Color or Emission. */
		bool isColor{false};

		/** @brief Reads a file name; the result's error tells whether it is valid (the first rule broken ends the parse). */
		[[nodiscard]]
		static TextureName
		parse (std::string_view fileName, TextureStore store)
		{
			TextureName result;

			if ( fileName.empty() )
			{
				return result;
			}

			const auto slash = fileName.rfind('/');
			const size_t fileStart = slash == std::string_view::npos ? 0 : slash + 1;
			const auto dot = fileName.rfind('.');

			if ( dot == std::string_view::npos || dot < fileStart )
			{
				return result;
			}

			if ( dot == fileStart )
			{
				result.error = TextureNameError::NoTextureName;

				return result;
			}

			const auto fail = [&result] (TextureNameError error) {
				result.error = error;
				result.groupCount = 0;

				return result;
			};

			auto purposes = fileName.substr(dot + 1);
			uint32_t nextChannel = 0;

			for ( ;; )
			{
				const auto hyphen = purposes.find('-');
				const auto token = purposes.substr(0, hyphen);

				if ( token.empty() )
				{
					return fail(TextureNameError::EmptyToken);
				}

				const auto purpose = texturePurposeFromToken(token);

				if ( !purpose )
				{
					return fail(TextureNameError::OutOfVocabulary);
				}

				if ( result.find(*purpose) )
				{
					return fail(TextureNameError::RepeatedToken);
				}

				const auto count = texturePurposeChannelCount(*purpose);

				if ( result.groupCount == 4 || nextChannel + count > 4 )
				{
					return fail(TextureNameError::TooManyChannels);
				}

				result.groups[result.groupCount++] = {*purpose, static_cast< uint8_t >(nextChannel), static_cast< uint8_t >(count)};
				nextChannel += count;

				if ( hyphen == std::string_view::npos )
				{
					break;
				}

				purposes.remove_prefix(hyphen + 1);
			}

			const auto isColorPurpose = [] (TexturePurpose purpose) { return purpose == TexturePurpose::Color || purpose == TexturePurpose::Emission; };
			const auto isNormalPurpose = [] (TexturePurpose purpose) { return purpose == TexturePurpose::NormalGL || purpose == TexturePurpose::NormalDX; };

			bool hasNormal = false;
			bool hasNormalDX = false;
			bool hasColor = false;

			for ( uint32_t index = 0; index < result.groupCount; ++index )
			{
				hasNormal = hasNormal || isNormalPurpose(result.groups[index].purpose);
				hasNormalDX = hasNormalDX || result.groups[index].purpose == TexturePurpose::NormalDX;
				hasColor = hasColor || isColorPurpose(result.groups[index].purpose);
			}

			if ( hasNormal )
			{
				if ( result.groupCount > 1 )
				{
					return fail(TextureNameError::SharedNormalMap);
				}

				if ( store == TextureStore::GPU && hasNormalDX )
				{
					return fail(TextureNameError::NormalDXInStore);
				}
			}

			if ( hasColor )
			{
				if ( !isColorPurpose(result.groups[0].purpose) )
				{
					return fail(TextureNameError::ColorNotFirst);
				}

				for ( uint32_t index = 1; index < result.groupCount; ++index )
				{
					if ( result.groups[index].purpose != TexturePurpose::Opacity || result.groups[index].firstChannel != 3 )
					{
						return fail(TextureNameError::ColorWithLinearData);
					}
				}
			}

			result.name = std::string{fileName.substr(0, dot)};
			result.channelCount = nextChannel;
			result.isColor = isColorPurpose(result.groups[0].purpose);
			result.error = TextureNameError::Valid;

			return result;
		}

		/** @brief The group of a purpose, or nothing. */
		[[nodiscard]]
		std::optional< Group >
		find (TexturePurpose purpose) const noexcept
		{
			for ( uint32_t index = 0; index < groupCount; ++index )
			{
				if ( groups[index].purpose == purpose )
				{
					return groups[index];
				}
			}

			return std::nullopt;
		}

		/** @brief True when the first group is a normal map. */
		[[nodiscard]]
		bool
		isNormalMap () const noexcept
		{
			return groupCount > 0 && (groups[0].purpose == TexturePurpose::NormalGL || groups[0].purpose == TexturePurpose::NormalDX);
		}
	};
}
