/*
 * Turns a JSON resource definition into a name, a source type and a data value. The steps run in
 * the order name, source, data, because the data step reads the stored source type to decide which
 * JSON type it accepts and how to check it. A local path is replaced by the resolved one, while a
 * URL or a direct object is kept as written. Once a download is done, the definition can be
 * switched to the local file, and nothing else in it changes.
 */
#include "BaseInformation.hpp"

#include <json/json.h>

#include "Base/FastJSON.hpp"
#include "Base/Logging.hpp"
#include "Base/Network/URI.hpp"
#include "FileSystem.hpp"
#include "Tracer.hpp"

namespace Ovl::Resources
{
	BaseInformation::BaseInformation (std::string name, SourceType sourceType, Json::Value data) noexcept
		: m_name{std::move(name)}, m_sourceType{sourceType}, m_data{std::move(data)}
	{

	}

	bool
	BaseInformation::parse (const FileSystem & fileSystem, const Json::Value & json)
	{
		if ( !json.isObject() )
		{
			TraceError{TracerTag} << "A resource definition must be a JSON object !";

			return false;
		}

		// The short-circuit leaves the source type untouched when the name is refused.
		if ( !this->parseName(json) || !this->parseSource(json) )
		{
			return false;
		}

		if ( !this->parseData(fileSystem, json) )
		{
			// The name read above stays set and m_data keeps its earlier value, so the source type
			// is what marks the definition as unusable.
			m_sourceType = SourceType::Undefined;

			return false;
		}

		return true;
	}

	bool
	BaseInformation::parseName (const Json::Value & json)
	{
		if ( !json.isMember(NameKey) )
		{
			TraceError{TracerTag} << "Resource base infos doesn't have '" << NameKey << "' key !";

			return false;
		}

		const auto & value = json[NameKey];

		if ( !value.isString() )
		{
			TraceError{TracerTag} << "Key '" << NameKey << "' must be a string !";

			return false;
		}

		m_name = value.asString();

		return true;
	}

	bool
	BaseInformation::parseSource (const Json::Value & json)
	{
		if ( !json.isMember(SourceKey) )
		{
			TraceInfo{TracerTag} << "Resource base infos doesn't have '" << SourceKey << "' key ! Assuming source is " << LocalDataString << '.';

			// With {"Name": "a", "Data": "b.png"}, the data step then expects a string and looks
			// for b.png in the data directories.
			m_sourceType = SourceType::LocalData;

			return true;
		}

		const auto & value = json[SourceKey];

		if ( !value.isString() )
		{
			TraceError{TracerTag} << "Key '" << SourceKey << "' must be a string !";

			return false;
		}

		const auto source = value.asString();

		// The comparison is exact: a value in another letter case ends in the last branch and is
		// refused.
		if ( source == LocalDataString )
		{
			m_sourceType = SourceType::LocalData;
		}
		else if ( source == ExternalDataString )
		{
			m_sourceType = SourceType::ExternalData;
		}
		else if ( source == DirectDataString )
		{
			m_sourceType = SourceType::DirectData;
		}
		else
		{
			m_sourceType = SourceType::Undefined;

			TraceError{TracerTag} << "The value '" << source << "' at '" << SourceKey << "' key is not handled ! It must be " << LocalDataString << ", " << ExternalDataString << " or " << DirectDataString << '.';

			return false;
		}

		return true;
	}

	bool
	BaseInformation::parseData (const FileSystem & fileSystem, const Json::Value & json)
	{
		if ( !json.isMember(DataKey) )
		{
			TraceError{TracerTag} << "Resource base infos doesn't have '" << DataKey << "' key !";

			return false;
		}

		const auto & value = json[DataKey];

		switch ( m_sourceType )
		{
			case SourceType::LocalData :
			{
				if ( !value.isString() )
				{
					TraceError{TracerTag} << "Key '" << DataKey << "' (" << LocalDataString << ") must be a string !";

					return false;
				}

				const auto filepath = fileSystem.getFilepathFromDataDirectories(DataStoresDirectoryName, value.asString());

				// An empty path means that no file was found, so m_data is not written.
				if ( filepath.empty() )
				{
					/* Each missing file is told, its repeats bounded within a reading. */
					const auto missing = value.asString();
					const Base::Logging::Subject about{missing};

					TraceError{TracerTag} << Base::FastJSON::stringify(value) << " for '" << DataKey << "' key (" << LocalDataString << ") point to an invalid location.";

					return false;
				}

				m_data = filepath.string();

				return true;
			}

			case SourceType::ExternalData :
			{
				if ( !value.isString() )
				{
					TraceError{TracerTag} << "Key '" << DataKey << "' (" << ExternalDataString << ") must be a string !";

					return false;
				}

				const Base::Network::URI url{value.asString()};

				// Only the form of the URL is checked; nothing is downloaded here. A relative path
				// such as "images/a.png" has no scheme and is refused.
				if ( url.scheme().empty() || !url.hasHost() )
				{
					TraceError{TracerTag} << "'" << value.asString() << "' for '" << DataKey << "' key (" << ExternalDataString << ") is an invalid URL.";

					return false;
				}

				m_data = value;

				return true;
			}

			case SourceType::DirectData :
				if ( !value.isObject() )
				{
					TraceError{TracerTag} << "Key '" << DataKey << "' (" << DirectDataString << ") must be a JSON object !";

					return false;
				}

				// This copies the whole object, so the definition does not depend on the caller's
				// JSON document staying alive.
				m_data = value;

				return true;

			// parse() returns before this point when the source is refused; a direct call on a
			// default-constructed definition does get here.
			case SourceType::Undefined :
			default :
				TraceFatal{TracerTag} << "Resource infos '" << SourceKey << "' key is invalid ! This should never happen at this point !";

				return false;
		}
	}

	std::optional< std::string >
	BaseInformation::dataString () const
	{
		// Direct data is an object and a default-constructed definition holds a null value, so
		// both give nothing.
		if ( !m_data.isString() )
		{
			return std::nullopt;
		}

		return m_data.asString();
	}

	void
	BaseInformation::updateFromDownload (const std::filesystem::path & filepath)
	{
		// Both members change together, since the source type tells readers whether the string is
		// a URL or a path.
		m_sourceType = SourceType::LocalData;
		m_data = filepath.string();
	}
}
