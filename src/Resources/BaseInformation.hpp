#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <json/value.h>

#include "Types.hpp"

namespace Ovl
{
	class FileSystem;
}

namespace Ovl::Resources
{
	/**
	 * @brief A resource definition: the name of a resource and where its data comes from, read from a JSON object
	 * {"Name", "Source", "Data"}.
	 * @note A plain value; parse() traces its failures under "ResourcesBaseInformation". For LocalData the data is the
	 * resolved file path, for ExternalData the URL, for DirectData the JSON object itself.
	 */
	class BaseInformation final
	{
		public:

			static constexpr auto TracerTag{"ResourcesBaseInformation"};

			static constexpr auto NameKey{"Name"};
			static constexpr auto SourceKey{"Source"};
			static constexpr auto DataKey{"Data"};
			/** @brief The keys of a definition object. */
			static constexpr std::string_view Keys[]{NameKey, SourceKey, DataKey};

			BaseInformation () noexcept = default;

			/** @brief A definition built by code. */
			BaseInformation (std::string name, SourceType sourceType, Json::Value data) noexcept;

			/**
			 * @brief Fills the definition from a JSON object: the name, the source (LocalData when absent) and the data.
			 * @note A LocalData path is resolved beneath the "data-stores" directories of the data directories.
			 * @return false after an Error when any of the three fails; the source type is then Undefined.
			 */
			bool parse (const FileSystem & fileSystem, const Json::Value & json);

			/** @brief The "Name" step of parse(). */
			bool parseName (const Json::Value & json);

			/** @brief The "Source" step of parse(). */
			bool parseSource (const Json::Value & json);

			/** @brief The "Data" step of parse(). */
			bool parseData (const FileSystem & fileSystem, const Json::Value & json);

			/** @brief The data when it is a JSON string (the path or the URL); nothing otherwise. */
			[[nodiscard]]
			std::optional< std::string > dataString () const;

			/** @brief Turns an ExternalData definition into a LocalData one pointing at the downloaded file. */
			void updateFromDownload (const std::filesystem::path & filepath);

			[[nodiscard]]
			const std::string & name () const noexcept { return m_name; }

			[[nodiscard]]
			SourceType sourceType () const noexcept { return m_sourceType; }

			[[nodiscard]]
			const Json::Value & data () const noexcept { return m_data; }

		private:

			std::string m_name;
			SourceType m_sourceType{SourceType::Undefined};
			Json::Value m_data;
	};
}
