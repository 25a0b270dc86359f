#include "CommandResult.hpp"

#include <iterator>

namespace Ovl::Console
{
	using Base::Severity;

	CommandResult
	CommandResult::success (std::string message)
	{
		return {Output{Severity::Success, std::move(message)}, true};
	}

	CommandResult
	CommandResult::info (std::string message)
	{
		return {Output{Severity::Info, std::move(message)}, true};
	}

	CommandResult
	CommandResult::warning (std::string message)
	{
		return {Output{Severity::Warning, std::move(message)}, true};
	}

	CommandResult
	CommandResult::error (std::string message)
	{
		return {Output{Severity::Error, std::move(message)}, false};
	}

	CommandResult
	CommandResult::json (std::string jsonText)
	{
		Output output{Severity::Info, std::move(jsonText)};
		output.kind = OutputKind::Json;

		return {std::move(output), true};
	}

	CommandResult
	CommandResult::binary (std::vector< uint8_t > bytes, std::string mimeType, std::string message)
	{
		Output output{Severity::Info, std::move(message)};
		output.mimeType = std::move(mimeType);
		output.data = std::move(bytes);
		output.kind = OutputKind::Binary;

		return {std::move(output), true};
	}

	CommandResult
	CommandResult::image (std::string path, std::string mimeType, std::string message)
	{
		Output output{Severity::Success, std::move(message)};
		output.mimeType = std::move(mimeType);
		output.path = std::move(path);
		output.kind = OutputKind::Image;

		return {std::move(output), true};
	}

	bool
	CommandResult::moveTo (std::vector< Output > & outputs)
	{
		outputs.insert(outputs.end(), std::make_move_iterator(m_outputs.begin()), std::make_move_iterator(m_outputs.end()));
		m_outputs.clear();

		return m_success;
	}
}
